// Finding a batch's files off the window's thread: the paths of each dropped or handed-over
// batch are checked and their folders walked on a thread of the walk's own, batch after batch
// in the order they came, and what is found is handed to the window a few hundred files at a
// time, each as an item ready to be queued. The window adds them in slices, so that it keeps
// answering while a folder of many thousand files is walked.
#pragma once

#include "shell/queue_item.h"
#include "util/critical_section.h"
#include "util/scoped.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// One entry of what the walk found: a file of the batch, or the batch's end.
struct CFound
{
    std::unique_ptr<CQueueItem> item; // numbered 0; null at the batch's end
    int skipped = 0;                  // at the batch's end: its paths that were missing or empty
};

class CBatchWalk
{
public:
    CBatchWalk() = default;
    ~CBatchWalk();
    CBatchWalk(const CBatchWalk&) = delete;
    CBatchWalk& operator=(const CBatchWalk&) = delete;

    // Whenever found entries wait to be taken, message is posted to window (once until they are).
    void Start(HWND window, UINT message);
    // Ends the walk under way, drops what waits, and waits for the thread to end.
    void Stop();
    // The batch is walked after every batch given before it.
    void Add(std::vector<std::wstring> paths);
    // Drops the batches that wait and everything found; the walk under way ends at its next file.
    void Cancel();
    // What was found since the last call, in order, batches' ends included.
    std::deque<CFound> Take();
    // A batch waits or is walked, or found entries wait to be taken.
    bool Busy();

private:
    void Run();
    // The files of one batch, handed over as they are found; false once the batch was cancelled.
    bool WalkBatch(const std::vector<std::wstring>& paths, unsigned generation);
    bool HandOver(std::vector<CFound>& found, unsigned generation);
    static int OnFolderFile(void* context, const std::wstring& path, long long size);

    HWND window = nullptr;
    UINT message = 0;
    CCriticalSection section; // guards what follows, up to the thread
    std::deque<std::vector<std::wstring>> batches;
    std::deque<CFound> found;
    bool walking = false;
    bool posted = false;
    bool stopping = false;
    // Cancel counts up: a walk of an earlier count hands nothing over.
    std::atomic<unsigned> generation{0};
    CHandle wake; // set when a batch is added or the walk stops
    std::thread thread;
};
