/*
 * Uploads the queue's files one job at a time. StartItem hands a job its request, a timer polls
 * its progress into the row, and OnJobDone collects the outcome and passes it to a handler for
 * success, stop or failure. That handler starts the next file, sets a timer to try the same one
 * again, or ends the run. currentIndex, busy and the waiting flags are the shared state: busy
 * stays true through a wait although no job runs then. The folder id and cache travel from job to
 * job through StartItem and OnJobDone.
 */
#include "shell/upload_run.h"

#include "engine/remote_path.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "shell/saved_queue.h"
#include "shell/failure_help.h"
#include "shell/run_totals.h"
#include "shell/service_accounts.h"
#include "util/paths.h"
#include "util/text.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace
{
constexpr UINT STATUS_TIMER_PERIOD = 250;
// How long an uploaded file may still stand in the saved queue while the run goes on; a
// crash meanwhile lists it again, and its next upload finds the copy.
constexpr UINT SAVE_DELAY = 1000;
constexpr ULONGLONG STATE_PERIOD_MS = 250;

// The stage is looked at first: a job that ended in the duplicate check sent nothing, so its file
// counts as matched whatever the other fields say. Each text has a form without a name for an
// empty title.
std::wstring SuccessText(const CJobOutcome& outcome)
{
    const std::wstring& title = outcome.title;
    if (outcome.stage == STAGE_DUPLICATE_CHECK)
        return title.empty() ? FormatText(L"File matches server copy") : FormatText(L"File matches \"%1\"", title);
    if (outcome.updated)
        return title.empty() ? FormatText(L"Updated") : FormatText(L"Updated \"%1\"", title);
    return title.empty() ? FormatText(L"Uploaded") : FormatText(L"Uploaded as \"%1\"", title);
}

// How far a stopped file's upload has got that its next job goes on from: the bytes the
// service confirmed of a session the file keeps.
std::wstring StoppedText(const CQueueItem& item)
{
    const CDrivePendingUpload* pending = item.pending.get();
    // Without confirmed bytes there is nothing to go on from, so the row shows no percentage.
    if (pending == nullptr || pending->session.url.empty() || pending->session.confirmed <= 0)
        return FormatText(L"Stopped");
    return FormatText(L"Stopped at %1%%", IntToText(PercentOf(pending->session.confirmed, pending->tag.size)));
}
} // namespace

// Only the uploading stage uses percent, and at 0 it leaves the number out. Any stage without a
// case, STAGE_IDLE included, gives an empty text.
std::wstring StageText(int stage, int percent)
{
    switch (stage)
    {
    case STAGE_AUTHORIZING:
        return FormatText(L"Authorizing");
    case STAGE_FOLDERS:
        return FormatText(L"Processing folders");
    case STAGE_DUPLICATE_CHECK:
        return FormatText(L"Checking for file copy");
    case STAGE_UPLOADING:
        return percent == 0 ? FormatText(L"Uploading") : FormatText(L"Uploading: %1%%", IntToText(percent));
    default:
        return std::wstring();
    }
}

namespace
{
// The service's reason first, then the system's; after the last byte went out the stage
// says nothing new.
std::wstring FailureText(const CJobResult& result, int stage, int percent)
{
    std::wstring reason = !result.detail.empty()    ? result.detail
                          : !result.message.empty() ? result.message
                                                    : FormatText(L"Failed");
    // A file that failed before any stage (it cannot be read) has only its reason.
    if ((stage == STAGE_UPLOADING && percent == 100) || stage == STAGE_IDLE)
        return reason;
    // An upload that broke off at 40 percent reads "Uploading: 40% - " and the reason; at 100
    // percent the reason stands alone.
    return FormatText(L"%1 - %2", StageText(stage, percent), reason);
}
} // namespace

// Each refresh settles a postponed one and restarts the period that StartNextOrFinish measures.
void CUploadRun::ShowState()
{
    stateDue = false;
    stateShownAt = GetTickCount64();
    if (stateChanged)
        stateChanged();
}

void CUploadRun::ResetRunCounters()
{
    retries = 0;
    outageWaits = 0;
    failedCount = 0;
    succeededCount = 0;
    matchedCount = 0;
    finishedBytes = 0;
    uploadedBytes = 0;
    // A start time other than 0 also tells TotalsText that there has been a run whose counts it
    // can show.
    startedAt = GetTickCount64();
}

// Does nothing when no item is current. Progress and help are overwritten on each call, so a
// caller that leaves them out clears what an earlier status had set.
void CUploadRun::SetCurrentStatus(const std::wstring& text, int status, int progress, const wchar_t* help)
{
    if (currentIndex < 0 || currentIndex >= static_cast<int>(queue.items.size()))
        return;
    CQueueItem& item = *queue.items[currentIndex];
    item.status = status;
    item.progress = progress;
    item.help = help;
    // With retries at 2, "Uploading" becomes "2) Uploading". Callers therefore change retries
    // before or after this call depending on which number the row should show.
    item.statusText = retries != 0 ? FormatText(L"%1) %2", IntToText(retries), text) : text;
    ListView_Update(list.hwndList, currentIndex);
    // Progress is not worth a write; every outcome is, an upload's within SAVE_DELAY.
    if (status == ITEM_DONE)
        SaveQueueSoon();
    else if (status != ITEM_UPLOADING)
        writer.Save(queue);
}

void CUploadRun::SaveQueueSoon()
{
    // Later requests join the timer already running instead of restarting it; otherwise a steady
    // stream of small files could put the write off again and again.
    if (queueSaveDue)
        return;
    queueSaveDue = true;
    SetTimer(hwnd, SAVE_TIMER_ID, SAVE_DELAY, nullptr);
}

void CUploadRun::SaveQueueNow()
{
    // A window timer repeats until it is killed, so without this the queue would be written every
    // second.
    KillTimer(hwnd, SAVE_TIMER_ID);
    queueSaveDue = false;
    writer.Save(queue);
}

// Starts the job of the item at index, for a first attempt and a retry alike; -1 only leaves no
// item current. busy becomes true only if the job starts, so callers can test it afterwards.
void CUploadRun::StartItem(int index)
{
    currentIndex = index;
    if (index != -1)
    {
        SetCurrentStatus(std::wstring(), ITEM_UPLOADING);
        const CQueueItem& item = *queue.items[currentIndex];
        const CSettings& settings = GetSettings();
        CJobRequest request;
        request.account = CurrentAccount(settings);
        request.localPath = item.path;
        request.remoteFolderPath = RemoteFolderPath(item.path, item.baseLength, settings.enableMirrorFolders != 0,
                                                    settings.mirrorFolders, settings.rootUpload != 0);
        // Consecutive files of one folder skip the folder stage of their jobs, and list the
        // folder once (the top level too, whose folder id is the empty one).
        if (!EqualsNoCase(lastRemotePath, request.remoteFolderPath))
            folderCache.listing = CFolderListing();
        // Case is ignored, so two spellings of one path share the folder id. An empty last path,
        // left by the top level or by ForgetAccount, clears the id even if the new path is empty
        // too.
        if (lastRemotePath.empty() || !EqualsNoCase(lastRemotePath, request.remoteFolderPath))
            cachedFolderId.clear();
        lastRemotePath = request.remoteFolderPath;
        request.folderId = cachedFolderId;
        request.convert = convertChosen && convertChosen();
        request.updateChanged = settings.updateChangedFiles != 0;
        // The cache is lent to the job: it moves out here and comes back with the outcome in
        // OnJobDone.
        request.cache = std::move(folderCache);
        // A copy goes to the job; the item keeps its own until KeepPending replaces it.
        if (item.pending)
            request.pending = *item.pending;
        if (GetUploadJob().StartJob(std::move(request)))
        {
            list.KeepInView(currentIndex);
            busy = true;
            SetTimer(hwnd, STATUS_TIMER_ID, STATUS_TIMER_PERIOD, nullptr);
        }
        else
        {
            // The item keeps number 1: Upload starts it again.
            ++failedCount;
            // The status must be set before EndRun, which makes currentIndex -1 and so leaves no
            // row to write to.
            SetCurrentStatus(FormatText(L"Out of system resources"), ITEM_FAILED);
            EndRun();
        }
    }
}

void CUploadRun::OnStatusTimer()
{
    // KillTimer does not take back a WM_TIMER already in the message queue, so a tick can still
    // arrive after the run has ended.
    if (!busy)
        return;
    // Catches up on the refresh that StartNextOrFinish put off.
    if (stateDue)
        ShowState();
    int stage = STAGE_IDLE, percent = 0;
    GetUploadJob().GetProgress(stage, percent);
    SetCurrentStatus(StageText(stage, percent), ITEM_UPLOADING, stage == STAGE_UPLOADING ? percent : 0);
}

void CUploadRun::OnJobDoneMessage(WPARAM token)
{
    // Any process can post the message: a job that is not running, or a message without the
    // running job's token or before its worker ended, would start a second worker or a run.
    if (!busy || waitingToRetry || !GetUploadJob().HasEnded(token))
        return;
    OnJobDone(false);
}

// Collects the job's result and decides how the run goes on. With stop true it ends a running job
// or a wait; with false it handles a job that ended by itself.
void CUploadRun::OnJobDone(bool stop)
{
    // No job runs during the wait before a retry: only a stop ends it.
    if (waitingToRetry)
    {
        if (stop)
            StopRetryWait();
        return;
    }
    busy = false;
    KillTimer(hwnd, STATUS_TIMER_ID);
    CJobOutcome outcome;
    GetUploadJob().FinishJob(outcome, stop);
    // Must come before the outcome is handled: the handlers can move currentIndex to another file,
    // and StoppedText reads the pending upload stored here.
    KeepPending(std::move(outcome.pending));
    // A job of an account (or a service) changed meanwhile hands back the old account's
    // token and folder, and what it read of that account.
    if (KeepReturnedTokens(GetSettings(), outcome.account))
    {
        cachedFolderId = outcome.folderId;
        folderCache = std::move(outcome.cache);
    }

    if (outcome.result.code == JOB_DONE)
        OnJobSucceeded(outcome, stop);
    else if (outcome.result.code == JOB_STOPPED)
    {
        // The run ends without a summary.
        folderCache = CFolderCache();
        OnJobStopped();
    }
    else
        OnJobFailed(outcome, stop);
}

void CUploadRun::OnJobSucceeded(const CJobOutcome& outcome, bool stop)
{
    // Matched files count as succeeded too. A 3 MB match and a 5 MB upload give 8 MB finished but
    // 5 MB uploaded, so the bytes behind the speed are only those sent.
    ++succeededCount;
    outageWaits = 0;
    long long size = CurrentSize();
    finishedBytes += size;
    if (outcome.stage == STAGE_DUPLICATE_CHECK)
        ++matchedCount;
    else
        uploadedBytes += size;
    // The next item must become number 1 for FindNextItem to find it, so the numbers shown in
    // other rows change as well.
    if (queue.TakeOutNext())
        list.RedrawVisibleRows();
    if (currentIndex >= 0 && currentIndex < static_cast<int>(queue.items.size()))
        queue.items[currentIndex]->link = outcome.link;
    SetCurrentStatus(SuccessText(outcome), ITEM_DONE);
    // Reset only after the status is set, so that a file which got through on a retry keeps its
    // attempt number in the row.
    retries = 0;
    if (stop)
        EndRun();
    else
        StartNextOrFinish();
}

void CUploadRun::KeepPending(CDrivePendingUpload pending)
{
    if (currentIndex < 0 || currentIndex >= static_cast<int>(queue.items.size()))
        return;
    CQueueItem& item = *queue.items[currentIndex];
    // An empty upload id means the job left nothing to resume, and an older pending upload of the
    // item is dropped.
    if (pending.tag.uploadId.empty())
        item.pending.reset();
    else
        item.pending = std::make_unique<CDrivePendingUpload>(std::move(pending));
}

// The item is not taken out of the upload order, so CanUpload still finds it and a later run can
// go on with it.
void CUploadRun::OnJobStopped()
{
    paused = true;
    ShowState();
    if (currentIndex >= 0 && currentIndex < static_cast<int>(queue.items.size()))
        SetCurrentStatus(StoppedText(*queue.items[currentIndex]), ITEM_STOPPED);
    currentIndex = -1;
}

void CUploadRun::OnJobFailed(const CJobOutcome& outcome, bool stop)
{
    int step = stop ? RUN_END : GetUploadJob().policy.NextStep(outcome.result.code, retries);
    // Returns before retries or failedCount change: an outage uses up none of the file's attempts
    // and is no failure of the file.
    if (step == RUN_WAIT && currentIndex != -1)
    {
        WaitForService(outcome.result);
        return;
    }
    std::wstring failure = FailureText(outcome.result, outcome.stage, outcome.percent);
    SetCurrentStatus(failure, ITEM_FAILED, 0, FailureHelp(outcome.result, GetSettings().service));
    switch (step)
    {
    case RUN_END:
        // The file keeps its place in the upload order here, unlike one that is given up in the
        // default case.
        ++failedCount;
        EndRun();
        break;
    case RUN_RETRY_FILE:
    case RUN_WAIT:
        // Counted before WaitToRetry, which uses the new number for the length of the wait and for
        // the row: after the first failure it reads "1) Waiting to retry: ...".
        ++retries;
        if (currentIndex != -1)
            WaitToRetry(failure);
        else
            FinishRun();
        break;
    default:
        // The file is given up and the run moves on. Its bytes count as finished, though not as
        // uploaded, so that the totals can still reach the end.
        ++failedCount;
        finishedBytes += CurrentSize();
        retries = 0;
        if (queue.TakeOutNext())
            list.RedrawVisibleRows();
        StartNextOrFinish();
        break;
    }
}

void CUploadRun::Start(int index)
{
    paused = false;
    // Cleared before StartItem, because a job that cannot start ends the run at once and FinishRun
    // may set this again.
    failedUnseen = false;
    ResetRunCounters();
    StartItem(index);
    ShowState();
}

void CUploadRun::StartNextOrFinish()
{
    int next = queue.FindNextItem();
    if (next == -1)
    {
        EndRun();
        return;
    }
    StartItem(next);
    // busy is false if StartItem could not start the job; the end of the run is then shown at
    // once. Otherwise, a refresh 100 ms after the last one waits for the status timer, and one
    // after 300 ms is done now.
    if (busy && GetTickCount64() - stateShownAt < STATE_PERIOD_MS)
        stateDue = true;
    else
        ShowState();
}

void CUploadRun::EndRun()
{
    // Cleared first, so that the refresh in FinishRun sees no current item and CanUpload depends
    // on the files still waiting.
    currentIndex = -1;
    FinishRun();
}

void CUploadRun::WaitToRetry(const std::wstring& failure)
{
    // ITEM_UPLOADING keeps this from writing the saved queue again; OnJobFailed has just written
    // it with the failure.
    SetCurrentStatus(FormatText(L"Waiting to retry: %1", failure), ITEM_UPLOADING);
    busy = true;
    waitingToRetry = true;
    SetTimer(hwnd, RETRY_TIMER_ID, GetUploadJob().policy.FileWait(retries), nullptr);
    ShowState();
}

void CUploadRun::WaitForService(const CJobResult& result)
{
    const CRetryPolicy& policy = GetUploadJob().policy;
    // The longer wait wins: if the policy says 5000 ms and the result asks for 30000, the run
    // waits 30000. The first outage passes 0 to the policy, the next one 1.
    DWORD wait = std::max(policy.OutageWait(outageWaits++), result.waitMs);
    SYSTEMTIME next = {};
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER at = {{now.dwLowDateTime, now.dwHighDateTime}};
    // FILETIME counts in units of 100 ns, 10000 to a millisecond, so 30000 ms add 300,000,000. The
    // cast makes the product 64 bits wide; in a DWORD it would overflow from about 7 minutes on.
    at.QuadPart += static_cast<ULONGLONG>(wait) * 10000;
    FILETIME nextFile = {at.LowPart, at.HighPart}, local = {};
    FileTimeToLocalFileTime(&nextFile, &local);
    FileTimeToSystemTime(&local, &next);
    wchar_t time[32] = {};
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &next, nullptr, time, static_cast<int>(std::size(time)));
    std::wstring text = result.failure == FAILURE_SERVICE_LIMIT
                            ? FormatText(L"Waiting for the service's limit (next try at %1)", time)
                            : FormatText(L"Waiting for the connection (next try at %1)", time);
    SetCurrentStatus(text, ITEM_UPLOADING, 0, FailureHelp(result, GetSettings().service));
    busy = true;
    waitingToRetry = true;
    waitingForService = true;
    // A changed network can end only a wait for the connection; a service limit runs its full
    // time.
    waitingForConnection = result.failure == FAILURE_UNREACHABLE;
    SetTimer(hwnd, RETRY_TIMER_ID, wait, nullptr);
    ShowState();
}

void CUploadRun::OnNetworkChanged()
{
    if (waitingToRetry && waitingForConnection)
        OnRetryTimer();
}

void CUploadRun::OnRetryTimer()
{
    KillTimer(hwnd, RETRY_TIMER_ID);
    // A tick already queued when the wait was stopped or cut short must not start the item again.
    if (!waitingToRetry)
        return;
    waitingToRetry = false;
    waitingForService = false;
    waitingForConnection = false;
    // StartItem sets it again if the job starts; if not, the run ends there and must not look
    // busy.
    busy = false;
    StartItem(currentIndex);
    ShowState();
}

// No job runs during a wait, so there is no outcome to collect and this goes straight to the
// stopped state.
void CUploadRun::StopRetryWait()
{
    KillTimer(hwnd, RETRY_TIMER_ID);
    waitingToRetry = false;
    waitingForService = false;
    waitingForConnection = false;
    busy = false;
    OnJobStopped();
}

void CUploadRun::FinishRun()
{
    // The next run reads the account afresh.
    folderCache = CFolderCache();
    // Failed files shown in the window the user is looking at are seen already.
    failedUnseen = failedCount > 0 && (GetForegroundWindow() != hwnd || !IsWindowVisible(hwnd));
    // The run is over, so the outcomes still waiting for the timer are written now.
    if (queueSaveDue)
        SaveQueueNow();
    ShowState();
    // The outcome, and on a second line what became of the run's files.
    std::wstring counts = L"\n" + CountsText();
    // Matches count as successes here. No success gives the error balloon, 3 successes with 1
    // failure the warning, and 3 with none the plain one.
    if (succeededCount == 0)
        tray.ShowInfoBalloon(FormatText(L"Upload stopped because of an error") + counts, NIIF_ERROR);
    else if (failedCount > 0)
        tray.ShowInfoBalloon(FormatText(L"Upload completed. Some of the files could not be uploaded") + counts,
                             NIIF_WARNING);
    else
        tray.ShowInfoBalloon(FormatText(L"Upload completed successfully") + counts, NIIF_INFO);
}

bool CUploadRun::CanUpload() const
{
    // Files that wait are never stranded: Upload starts them whatever ended the last run.
    return busy || currentIndex != -1 || queue.FindNextItem() != -1;
}

std::wstring CUploadRun::TrayTip() const
{
    if (!busy || currentIndex < 0 || currentIndex >= static_cast<int>(queue.items.size()))
    {
        // Counts the failed rows in the list, not failedCount, so failures of earlier runs are
        // included while their rows remain.
        int failed = static_cast<int>(std::count_if(queue.items.begin(), queue.items.end(),
                                                    [](const auto& item) { return item->status == ITEM_FAILED; }));
        std::wstring title = FormatText(PRODUCT_TITLE);
        if (failed == 0)
            return title;
        return title + L"\n" +
               (failed == 1 ? FormatText(L"1 file failed") : FormatText(L"%1 files failed", IntToText(failed)));
    }
    const CQueueItem& item = *queue.items[currentIndex];
    if (waitingForService)
        return item.statusText;
    // The files of this run: those it finished and those in the upload order, this one first.
    int finished = succeededCount + failedCount;
    int waiting = 0;
    for (const auto& queued : queue.items)
        waiting += queued->queueNumber != 0 ? 1 : 0;
    // The current file still has its queue number and is therefore among the waiting: with 3
    // finished and 5 waiting this says 4 of 8.
    return FormatText(L"Uploading %1 of %2 (%3%%): %4", IntToText(finished + 1), IntToText(finished + waiting),
                      IntToText(item.progress), item.FileName());
}

TrayState CUploadRun::TrayIconState() const
{
    if (busy)
        return waitingForService ? TRAY_PAUSED : TRAY_UPLOADING;
    // A paused run shows as paused only while something is left to upload; after that, unseen
    // failures decide the icon.
    if (paused && CanUpload())
        return TRAY_PAUSED;
    return failedUnseen ? TRAY_FAILED : TRAY_IDLE;
}

long long CUploadRun::CurrentSize() const
{
    if (currentIndex < 0 || currentIndex >= static_cast<int>(queue.items.size()))
        return 0;
    // A negative size counts as 0, so it cannot lower the totals.
    return std::max(queue.items[currentIndex]->size, 0LL);
}

std::wstring CUploadRun::CountsText() const
{
    // Matches are part of succeededCount: 39 succeeded with 1 matched gives 38 uploaded.
    return FormatText(L"%1 uploaded, %2 already there, %3 failed", IntToText(succeededCount - matchedCount),
                      IntToText(matchedCount), IntToText(failedCount));
}

std::wstring CUploadRun::TotalsText() const
{
    if (!busy)
        return startedAt == 0 ? std::wstring() : CountsText();
    int finished = succeededCount + failedCount;
    int waiting = 0;
    long long waitingBytes = 0, inFlight = 0;
    for (const auto& item : queue.items)
    {
        if (item->queueNumber == 0)
            continue;
        ++waiting;
        waitingBytes += std::max(item->size, 0LL);
    }
    // The current file's whole size is already in waitingBytes, so its sent part is added only to
    // the done and uploaded sides. With 100 MB finished, the current 40 MB file at 50 percent and
    // 60 MB behind it, the totals are 120 of 200 MB.
    if (currentIndex >= 0 && currentIndex < static_cast<int>(queue.items.size()))
        inFlight = CurrentSize() * queue.items[currentIndex]->progress / 100;
    return RunTotalsText(finished, finished + waiting, finishedBytes + inFlight, finishedBytes + waitingBytes,
                         uploadedBytes + inFlight, GetTickCount64() - startedAt);
}

// A job still running may hand back its folder and cache later; OnJobDone keeps them only if
// KeepReturnedTokens accepts the job's account.
void CUploadRun::ForgetAccount()
{
    cachedFolderId.clear();
    lastRemotePath.clear();
    folderCache = CFolderCache();
}
