/*
 * Takes the main window's queue through the upload job, one item at a time. StartItem hands the
 * item and the cached folder data to the job and starts a timer that polls its progress. OnJobDone
 * collects the result, takes the token and folder data back if the account still matches, and
 * leads to the next item, a wait before a retry, or the end of the run. busy is true while a job
 * runs and also during that wait; waitingToRetry tells the two apart. Status texts go to the item
 * at currentIndex, so it is cleared after the last of them.
 */
#include "engine/remote_path.h"
#include "engine/upload_job.h"
#include "resources/resource.h"
#include "settings/retry_waits.h"
#include "settings/settings.h"
#include "shell/main_window.h"
#include "shell/saved_queue.h"
#include "util/paths.h"
#include "util/text.h"

#include <utility>

namespace
{
constexpr UINT STATUS_TIMER_PERIOD = 250;
// How long an uploaded file may still stand in the saved queue while the run goes on; a
// crash meanwhile lists it again, and its next upload finds the copy.
constexpr UINT SAVE_DELAY = 1000;

std::wstring SuccessText(int stage, const std::wstring& title)
{
    // Success in this stage means that nothing was sent, because the server already had the file.
    if (stage == STAGE_DUPLICATE_CHECK)
        return title.empty() ? FormatText(L"File matches server copy") : FormatText(L"File matches \"%1\"", title);
    return title.empty() ? FormatText(L"Uploaded") : FormatText(L"Uploaded as \"%1\"", title);
}
} // namespace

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
        // At 0 the number is left out; at 40 the text reads "Uploading: 40%".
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
    if (stage == STAGE_UPLOADING && percent == 100)
        return reason;
    return FormatText(L"%1 - %2", StageText(stage, percent), reason);
}
} // namespace

void CMainWindow::ResetRunCounters()
{
    // Counts the repeats of the current item, while the other two counters cover the whole run.
    retries = 0;
    failedCount = 0;
    succeededCount = 0;
}

void CMainWindow::SetCurrentStatus(const std::wstring& text, int status, int progress)
{
    if (currentIndex < 0 || currentIndex >= static_cast<int>(list.items.size()))
        return;
    CQueueItem& item = *list.items[currentIndex];
    item.status = status;
    item.progress = progress;
    // On the second repeat of a file its texts read like "2) Uploading: 40%".
    item.statusText = retries != 0 ? FormatText(L"%1) %2", IntToText(retries), text) : text;
    ListView_Update(list.hwndList, currentIndex);
    // Progress is not worth a write; every outcome is, an upload's within SAVE_DELAY.
    if (status == ITEM_DONE)
        SaveQueueSoon();
    else if (status != ITEM_UPLOADING)
        SaveQueue(list);
}

void CMainWindow::SaveQueueSoon()
{
    // A pending save is not put off: setting the timer again would restart it, and a steady flow
    // of short uploads could then delay the write without end.
    if (queueSaveDue)
        return;
    queueSaveDue = true;
    SetTimer(hwnd, SAVE_TIMER_ID, SAVE_DELAY, nullptr);
}

void CMainWindow::SaveQueueNow()
{
    // A window timer repeats until it is killed, so one request would otherwise go on writing the
    // queue.
    KillTimer(hwnd, SAVE_TIMER_ID);
    queueSaveDue = false;
    SaveQueue(list);
}

void CMainWindow::StartItem(int index)
{
    currentIndex = index;
    if (index != -1)
    {
        SetCurrentStatus(std::wstring(), ITEM_UPLOADING);
        const CQueueItem& item = *list.items[currentIndex];
        CSettings& settings = GetSettings();
        std::wstring remotePath = RemoteFolderPath(item.path, item.baseLength, settings.enableMirrorFolders != 0,
                                                   settings.mirrorFolders, settings.rootUpload != 0);
        // Consecutive files of one folder skip the folder stage of their jobs, and list the
        // folder once (the top level too, whose folder id is the empty one).
        if (!EqualsNoCase(lastRemotePath, remotePath))
            folderCache.listing = CFolderListing();
        // The folder id survives only a repeated path that is not empty. Between two top-level
        // files the listing is kept but the id is cleared.
        if (lastRemotePath.empty() || !EqualsNoCase(lastRemotePath, remotePath))
            cachedFolderId.clear();
        lastRemotePath = remotePath;
        // Read for each item, so a change of the button during a run applies from the next file
        // on.
        bool convert = (GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED) != 0;
        CDriveSignIn driveSignIn = {{settings.driveClientId, settings.driveClientSecret, settings.driveRefreshToken},
                                    settings.driveAccessToken,
                                    settings.driveAccessTokenEnd};
        // The cache is moved into the call, so the member holds nothing to rely on until OnJobDone
        // moves it back. A null sign-in stands for the service other than Drive.
        if (GetUploadJob().StartJob(settings.authToken, cachedFolderId, settings.googleUser, settings.password,
                                    convert, item.path, remotePath, std::move(folderCache),
                                    settings.service == SERVICE_DRIVE ? &driveSignIn : nullptr))
        {
            list.KeepInView(currentIndex);
            busy = true;
            SetTimer(hwnd, STATUS_TIMER_ID, STATUS_TIMER_PERIOD, nullptr);
        }
        else
        {
            // currentIndex stays and the item keeps number 1: Upload starts it again.
            ++failedCount;
            SetCurrentStatus(FormatText(L"Out of system resources"), ITEM_FAILED);
            FinishRun();
        }
    }
    UpdateUploadButton();
}

void CMainWindow::OnStatusTimer()
{
    // KillTimer does not remove a WM_TIMER already in the queue, so a late tick can arrive after
    // the job was collected and would overwrite its outcome.
    if (!busy)
        return;
    int stage = STAGE_IDLE, percent = 0;
    GetUploadJob().GetProgress(stage, percent);
    SetCurrentStatus(StageText(stage, percent), ITEM_UPLOADING, stage == STAGE_UPLOADING ? percent : 0);
}

void CMainWindow::OnJobDone(bool stop)
{
    // No job runs during the wait before a retry: only a stop ends it.
    if (waitingToRetry)
    {
        // busy is set during the wait, so the Stop button comes here through OnUploadCommand as it
        // does for a running job.
        if (stop)
            StopRetryWait();
        return;
    }
    busy = false;
    KillTimer(hwnd, STATUS_TIMER_ID);
    CUploadJob& job = GetUploadJob();
    CJobResult result;
    std::wstring token, title, folderId;
    CFolderCache cache;
    CDriveSignIn driveSignIn;
    // Must come before the account checks and GetProgress below, which work with what the finished
    // job left.
    job.FinishJob(result, token, title, folderId, stop, &cache, &driveSignIn);
    // A job of an address (or a service) changed meanwhile hands back the old account's token
    // and folder, and what it read of that account.
    CSettings& settings = GetSettings();
    bool driveRun = settings.service == SERVICE_DRIVE;
    // Drive accounts are told apart by their refresh token, accounts of the other service by the
    // user name.
    if (job.drive && driveRun && driveSignIn.credentials.refreshToken == settings.driveRefreshToken)
    {
        settings.driveAccessToken = driveSignIn.accessToken;
        settings.driveAccessTokenEnd = driveSignIn.accessTokenEnd;
        cachedFolderId = folderId;
        folderCache = std::move(cache);
    }
    else if (!job.drive && job.user == settings.googleUser)
    {
        settings.authToken = token;
        // The token still belongs to the stored user after a switch to Drive, but the folder id
        // and cache would reach a Drive job and are dropped.
        if (!driveRun)
        {
            cachedFolderId = folderId;
            folderCache = std::move(cache);
        }
    }
    // The stage in which the job ended selects the success text and opens the failure text.
    int stage = STAGE_IDLE, percent = 0;
    job.GetProgress(stage, percent);

    if (result.code == JOB_DONE)
        OnJobSucceeded(stage, title, stop);
    else if (result.code == JOB_STOPPED)
    {
        // The run ends without a summary.
        folderCache = CFolderCache();
        // FinishRun is not called on this path, so the cache had to be dropped here.
        OnJobStopped();
    }
    else
        OnJobFailed(result, stage, percent, stop);
}

void CMainWindow::OnJobSucceeded(int stage, const std::wstring& title, bool stop)
{
    ++succeededCount;
    list.RenumberAfterFinish();
    SetCurrentStatus(SuccessText(stage, title), ITEM_DONE);
    // Reset after the status is written, so a file that needed one repeat still shows "1)
    // Uploaded", and before the next item starts.
    retries = 0;
    if (stop)
        EndRun();
    else
        StartNextOrFinish();
}

void CMainWindow::OnJobStopped()
{
    UpdateUploadButton();
    // Needs currentIndex, which is therefore cleared afterwards.
    SetCurrentStatus(FormatText(L"Stopped"), ITEM_STOPPED);
    currentIndex = -1;
}

void CMainWindow::OnJobFailed(const CJobResult& result, int stage, int percent, bool stop)
{
    std::wstring failure = FailureText(result, stage, percent);
    SetCurrentStatus(failure, ITEM_FAILED);
    // The item is not renumbered here, so it keeps its place in the upload order.
    if (stop || result.code == JOB_FATAL)
    {
        ++failedCount;
        EndRun();
    }
    else if (retries < GetSettings().maxRetries)
    {
        // With maxRetries 2 a file gets three attempts: failures at 0 and 1 retries wait and
        // repeat, the one at 2 gives up and moves on.
        ++retries;
        if (currentIndex != -1)
            WaitToRetry(failure);
        else
            FinishRun();
    }
    else
    {
        ++failedCount;
        retries = 0;
        list.RenumberAfterFinish();
        StartNextOrFinish();
    }
}

void CMainWindow::StartRun(int index)
{
    ResetRunCounters();
    StartItem(index);
}

void CMainWindow::StartNextOrFinish()
{
    int next = list.FindNextItem();
    if (next != -1)
        StartItem(next);
    else
        EndRun();
}

void CMainWindow::EndRun()
{
    // Cleared first, because UpdateUploadButton keeps the button enabled as long as there is a
    // current item.
    currentIndex = -1;
    FinishRun();
}

void CMainWindow::WaitToRetry(const std::wstring& failure)
{
    SetCurrentStatus(FormatText(L"Waiting to retry: %1", failure), ITEM_UPLOADING);
    // No job runs now, but the button must offer Stop and OnUploadCommand must not start a second
    // run.
    busy = true;
    waitingToRetry = true;
    SetTimer(hwnd, RETRY_TIMER_ID, RetryWait(retries), nullptr);
    UpdateUploadButton();
}

void CMainWindow::OnRetryTimer()
{
    KillTimer(hwnd, RETRY_TIMER_ID);
    // The wait may have been stopped while this tick was already queued.
    if (!waitingToRetry)
        return;
    waitingToRetry = false;
    // StartItem sets busy again only if the job starts; if it does not, FinishRun must find it
    // false.
    busy = false;
    // Not StartRun, which would set retries back to 0 and repeat a failing file forever.
    StartItem(currentIndex);
}

void CMainWindow::StopRetryWait()
{
    KillTimer(hwnd, RETRY_TIMER_ID);
    waitingToRetry = false;
    busy = false;
    OnJobStopped();
}

void CMainWindow::FinishRun()
{
    // The next run reads the account afresh.
    folderCache = CFolderCache();
    if (queueSaveDue)
        SaveQueueNow();
    UpdateUploadButton();
    // Three uploaded and one failed gives the warning; without a single success the error is
    // shown, whatever failedCount says.
    if (succeededCount == 0)
        tray.ShowInfoBalloon(FormatText(L"Upload stopped because of an error"), NIIF_ERROR);
    else if (failedCount > 0)
        tray.ShowInfoBalloon(FormatText(L"Upload completed. Some of the files could not be uploaded"), NIIF_WARNING);
    else
        tray.ShowInfoBalloon(FormatText(L"Upload completed successfully"), NIIF_INFO);
}

void CMainWindow::UpdateUploadButton()
{
    SetButtonText(ID_UPLOAD, FormatText(busy ? L"Stop" : L"Upload"));
    int image = busy ? TOOLBAR_IMAGE_STOP : TOOLBAR_IMAGE_UPLOAD;
    SendMessageW(hwndToolbar, TB_CHANGEBITMAP, ID_UPLOAD, MAKELPARAM(image, 0));
    // Files that wait are never stranded: Upload starts them whatever ended the last run.
    bool enabled = busy || currentIndex != -1 || list.FindNextItem() != -1;
    SendMessageW(hwndToolbar, TB_ENABLEBUTTON, ID_UPLOAD, MAKELONG(enabled, 0));
    // The presence of the property is the flag; the value 1 merely makes the handle non-null.
    if (busy)
        SetPropW(hwnd, UPLOADING_PROPERTY, reinterpret_cast<HANDLE>(1));
    else
        RemovePropW(hwnd, UPLOADING_PROPERTY);
    UpdateTrayTip();
}

void CMainWindow::UpdateTrayTip()
{
    if (!busy || currentIndex < 0 || currentIndex >= static_cast<int>(list.items.size()))
    {
        tray.SetTip(FormatText(PRODUCT_TITLE));
        return;
    }
    // The files of this run: those it finished and those in the upload order, this one first.
    int finished = succeededCount + failedCount;
    int waiting = 0;
    for (const auto& item : list.items)
        waiting += item->queueNumber != 0 ? 1 : 0;
    tray.SetTip(FormatText(L"Uploading %1 of %2: %3", IntToText(finished + 1), IntToText(finished + waiting),
                           list.items[currentIndex]->FileName()));
}

void CMainWindow::OnUploadCommand()
{
    if (busy)
    {
        OnJobDone(true);
        return;
    }
    int next = list.FindNextItem();
    if (next != -1)
        StartRun(next);
}

void CMainWindow::OnRetryCommand()
{
    int firstToStart = -1;
    // Requeueing comes first in the condition, so it also happens during a run, which then reaches
    // the items through FindNextItem.
    if (!list.RequeueSelected(firstToStart) || busy)
        return;
    int next = firstToStart != -1 ? firstToStart : list.FindNextItem();
    if (next != -1)
        StartRun(next);
}
