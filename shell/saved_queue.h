// The files that still wait, were stopped or failed, kept across restarts: a small versioned
// JSON file, "Paperlift\queue.json" in the user's local application data folder, replaced
// whole (written beside it, then moved over it) whenever the list changes and at exit (the
// window gathers the uploads of a running run into one write a second). A file keeps the
// unfinished upload its last job left (a Drive session, its address protected for the
// Windows user), an optional member that older files lack and older programs pass over.
#pragma once

#include "shell/upload_queue.h"
#include "util/critical_section.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// What a write keeps of the queue: the records of the items kept, their texts in one buffer
// (a copy of a long queue then costs one allocation, not one per item).
struct CQueueSnapshot
{
    struct CRecord
    {
        size_t path, pathLength;             // in texts
        size_t statusText, statusTextLength; // in texts
        int baseLength;
        long long size;
        int status;
        unsigned number;
        size_t pending; // in pending, or NO_PENDING
    };
    static constexpr size_t NO_PENDING = SIZE_MAX;
    std::wstring texts;
    std::vector<CRecord> records;
    std::vector<CDrivePendingUpload> pending; // the few files with an unfinished upload
};

// The window's writes of the saved queue, off its thread: the queue's records are copied at
// once and written on a thread of the writer's own, so that a queue of many thousand files
// costs the window only the copy. Copies made while one is written wait; only the newest of
// them is written.
class CQueueWriter
{
  public:
    CQueueWriter() = default;
    ~CQueueWriter();
    CQueueWriter(const CQueueWriter&) = delete;
    CQueueWriter& operator=(const CQueueWriter&) = delete;

    // Nothing left to keep removes the file.
    void Save(const CUploadQueue& queue);
    // Returns once every copy made is written (at exit, and before the session ends).
    void Flush();
    // A write is due or under way.
    bool Busy();

  private:
    void Write();

    CCriticalSection section; // guards what follows, up to the thread
    CQueueSnapshot waiting;
    bool due = false;
    bool writing = false;
    std::thread thread;
};

enum
{
    QUEUE_NONE = 0,     // no file: a list of its own
    QUEUE_RESTORED = 1, // its items were appended, numbered 1, 2, ... in their old order
    QUEUE_SET_ASIDE = 2 // unreadable or of a newer format: moved to setAsidePath, nothing appended
};
int RestoreQueue(CUploadQueue& queue, std::wstring& setAsidePath);
