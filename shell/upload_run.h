// The run of uploads: one job after another in the queue's upload order, the status timer,
// the waits before a failed file is tried again, and the run's end with its summary balloon.
// The window forwards its commands, timers and WM_APP_JOBDONE here, and shows what the run
// tells it.
#pragma once

#include "engine/upload_job.h"
#include "shell/saved_queue.h"
#include "shell/upload_list.h"
#include "shell/upload_queue.h"
#include "tray/system_tray.h"

#include <windows.h>

#include <functional>
#include <string>

inline constexpr UINT_PTR STATUS_TIMER_ID = 12345;
// Ends the wait before a failed file is tried again.
inline constexpr UINT_PTR RETRY_TIMER_ID = 12346;
// Writes the saved queue that uploaded files left while the run went on.
inline constexpr UINT_PTR SAVE_TIMER_ID = 12347;

// The text the status column shows for a job's stage.
std::wstring StageText(int stage, int percent);

class CUploadRun
{
  public:
    CUploadRun(CUploadQueue& queue, CUploadList& list, CSystemTray& tray, CQueueWriter& writer)
        : queue(queue), list(list), tray(tray), writer(writer)
    {
    }

    // What the run needs of the window: its handle for the timers, the state of the convert
    // toggle, and a call whenever the run starts, ends or moves on (the Upload button and
    // the tray tip follow).
    HWND hwnd = nullptr;
    std::function<bool()> convertChosen;
    std::function<void()> stateChanged;

    bool busy = false;
    // The item whose job runs or runs next; -1 for none.
    int currentIndex = -1;
    int retries = 0;
    bool waitingToRetry = false; // busy, between two attempts of the current item
    // Waits of the run as a whole since the last file that got through (no connection, the
    // service's limits); they count no attempt of the file.
    int outageWaits = 0;
    bool waitingForService = false;    // busy, in such a wait
    bool waitingForConnection = false; // of those waits, one for the connection now
    // The user stopped the run (Stop, or Pause in the tray menu) while files wait: Upload, or
    // Resume, goes on with them.
    bool paused = false;
    // The last run left failed files that the user has not looked at since: the window was
    // not brought up after it ended.
    bool failedUnseen = false;
    bool queueSaveDue = false; // SAVE_TIMER_ID runs
    // Moving on to the next file, what the window shows of the run (the tray tip, the totals,
    // the buttons) follows a few times a second, not after each of many small files: it
    // counts the queue's items.
    ULONGLONG stateShownAt = 0;
    bool stateDue = false;
    int failedCount = 0;
    int succeededCount = 0; // uploaded or matched
    int matchedCount = 0;   // of them, found already there
    // The run's bytes: of the files it finished, of those it uploaded, and when it started
    // (GetTickCount64), for its totals.
    long long finishedBytes = 0;
    long long uploadedBytes = 0;
    ULONGLONG startedAt = 0;
    // What the jobs of the run hand on: the last folder's id and path, the folder tree and
    // the listing of the last folder.
    std::wstring cachedFolderId;
    std::wstring lastRemotePath;
    CFolderCache folderCache;

    // A new run from the item at index.
    void Start(int index);
    void StartItem(int index);
    void OnStatusTimer();
    void OnRetryTimer();
    // WM_APP_JOBDONE: acted on only for the running job's own end.
    void OnJobDoneMessage(WPARAM token);
    // stop: the run ends here, whatever the job's outcome.
    void OnJobDone(bool stop);
    void StartNextOrFinish();
    // No item is current any more; the run's summary balloon.
    void EndRun();
    void FinishRun();
    void SetCurrentStatus(const std::wstring& text, int status, int progress = 0, const wchar_t* help = nullptr);
    // The saved queue is written whole, so a write after each of many uploaded files would
    // cost the run time in proportion to the files still waiting; within a run an upload's
    // outcome waits for the timer, which writes the outcomes of that time together.
    void SaveQueueSoon();
    // Also the timer's end: the write that was due is done.
    void SaveQueueNow();
    void ResetRunCounters();
    void WaitToRetry(const std::wstring& failure);
    // The whole run waits for the service (reachable again, its limits passed), then the same
    // file is tried again.
    void WaitForService(const CJobResult& result);
    // The network changed: a wait for the connection ends now.
    void OnNetworkChanged();
    void StopRetryWait();
    // What the jobs read belongs to another account now: the next job looks its folder up.
    void ForgetAccount();
    // Whether Upload has something to do: a run goes on, or a file waits.
    bool CanUpload() const;
    // "Uploading N of M (P%): NAME" while busy, the row's status while the run waits for the
    // service, else the product title, with "N files failed" below it while the list has some.
    std::wstring TrayTip() const;
    // What the tray icon shows: the run going on, waiting or paused, failed files not seen.
    TrayState TrayIconState() const;
    // While busy "12 of 40 · 85 MB of 300 MB · 4.1 MB/s · about 1 min left"; after a run its
    // counts ("38 uploaded, 1 already there, 1 failed"); empty before the first.
    std::wstring TotalsText() const;
    // "38 uploaded, 1 already there, 1 failed" of the run so far.
    std::wstring CountsText() const;

  private:
    void OnJobSucceeded(const CJobOutcome& outcome, bool stop);
    // The current file keeps the upload its job left unfinished, for its next job.
    void KeepPending(CDrivePendingUpload pending);
    void OnJobStopped();
    void OnJobFailed(const CJobOutcome& outcome, bool stop);
    void ShowState();
    // The current item's size, 0 when it has none or nothing is current.
    long long CurrentSize() const;

    CUploadQueue& queue;
    CUploadList& list;
    CSystemTray& tray;
    CQueueWriter& writer;
};
