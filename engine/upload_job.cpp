/*
 * Runs an upload job on a worker thread. StartJob copies the inputs into the job and starts the
 * thread, which goes through login, folder, duplicate check and upload, or through the Drive
 * stages, and then posts WM_APP_JOBDONE to the notify window. FinishJob hands back the result with
 * the token, folder id and cache, which the next StartJob can take in to skip work already done.
 * The byte counters are shared with GetProgress under session.lock.
 */
#include "engine/upload_job.h"

#include "engine/drive_stages.h"
#include "engine/duplicate_check.h"
#include "engine/remote_folders.h"
#include "protocol/login.h"
#include "protocol/upload_request.h"
#include "util/paths.h"
#include "util/text.h"

#include <objbase.h>

#include <exception>
#include <utility>

CreateThreadFunction jobCreateThread = CreateThread;

namespace
{
void RunStages(CUploadJob& job, bool& loggedIn)
{
    // The job object is reused and StartJob does not clear the title, so an earlier file's title
    // is removed here.
    job.title.clear();
    std::wstring name = FileNameOf(job.localPath);
    if (job.authToken.empty())
    {
        job.stage = STAGE_AUTHORIZING;
        if (!Login(job, job.user, job.password, job.authToken))
            return;
        loggedIn = true;
    }
    bool created = false;
    if (job.folderId.empty())
    {
        job.stage = STAGE_FOLDERS;
        if (!ResolveRemoteFolder(job, job.authToken, job.remoteFolderPath, job.cache.tree, job.folderId, created))
            return;
        // A folder created just now holds nothing yet.
        if (created)
        {
            // Marking the empty listing as known lets AddStoredEntry add this upload to it, so the
            // next file for the folder needs no listing request.
            job.cache.listing = CFolderListing();
            job.cache.listing.known = true;
            job.cache.listing.folderId = job.folderId;
        }
    }
    // A folder created just now cannot hold a copy yet.
    if (!created)
    {
        job.stage = STAGE_DUPLICATE_CHECK;
        bool found = false;
        if (!FindServerCopy(job, job.authToken, name, job.folderId, job.localPath, job.cache.listing, found,
                            job.title))
            return;
        if (found)
        {
            job.result.code = JOB_DONE;
            return;
        }
        // If "a.txt" and "a_2.txt" exist and the second one differs from the local file, the title
        // is "a_3.txt".
        if (!job.title.empty())
            name = job.title;
    }
    job.stage = STAGE_UPLOADING;
    std::string storedEntry;
    if (!UploadFile(job, job.authToken, name, job.folderId, job.localPath, job.convert, storedEntry))
        return;
    job.result.code = JOB_DONE;
    AddStoredEntry(job.cache.listing, storedEntry, job.endpoints.docsHost, job.folderId);
}

void DropFolders(CFolderCache& cache)
{
    cache.tree = CFolderTree();
    cache.drivePaths.clear();
}

void RunJob(CUploadJob& job)
{
    // Stays false for a Drive job, so a fatal result with a refused token becomes JOB_ERROR there.
    bool loggedIn = false;
    // Noted before the stages run, because they fill in folderId themselves.
    bool cachedFolder = !job.folderId.empty();
    if (job.drive)
        RunDriveStages(job);
    else
        RunStages(job, loggedIn);
    if (job.tokenRefused)
    {
        // A refused token is handed back empty, so the next attempt logs in afresh; only a
        // token that this job's own login just gave makes a refused upload final.
        job.authToken.clear();
        if (!loggedIn && job.result.code == JOB_FATAL)
            job.result.code = JOB_ERROR;
    }
    // The folder may be gone from the service: the next attempt looks it up again.
    bool failed = job.result.code == JOB_ERROR || job.result.code == JOB_FATAL;
    // Relies on the stage values rising in running order: a job that failed at login has not used
    // the folder id yet.
    if (cachedFolder && failed && job.stage >= STAGE_DUPLICATE_CHECK)
    {
        job.folderId.clear();
        DropFolders(job.cache);
    }
}

// Only the worker catches: an exception ends the job as a fatal failure.
void RunJobCatching(CUploadJob& job)
{
    // The stages build and read XML through COM, which must be initialised on the thread that uses
    // it.
    CoInitialize(nullptr);
    CScopeGuard comUninitialize([] { CoUninitialize(); });
    try
    {
        RunJob(job);
    }
    catch (const std::exception& e)
    {
        job.result.code = JOB_FATAL;
        job.result.message = ToWide(e.what(), -1, CP_ACP);
    }
    catch (...)
    {
        job.result.code = JOB_FATAL;
        job.result.message = FormatText(L"Generic exception");
    }
    if (job.result.code != JOB_DONE)
    {
        job.cache.listing = CFolderListing();
        if (job.stage == STAGE_FOLDERS)
            DropFolders(job.cache);
    }
}

DWORD WINAPI JobThreadProc(void* parameter)
{
    CUploadJob& job = *static_cast<CUploadJob*>(parameter);
    RunJobCatching(job);
    PostMessageW(job.hwndNotify, WM_APP_JOBDONE, 0, 0);
    return 0;
}
} // namespace

bool CUploadJob::StartJob(const std::wstring& authToken, const std::wstring& folderId, const std::wstring& user,
                          const std::wstring& password, bool convert, const std::wstring& localPath,
                          const std::wstring& remoteFolderPath, CFolderCache cache,
                          const CDriveSignIn* driveSignIn)
{
    // Stopping the previous job may have left the event set, which would stop this one at once.
    ResetEvent(stopEvent.Get());
    this->authToken = authToken;
    this->folderId = folderId;
    this->user = user;
    this->password = password;
    this->convert = convert;
    this->localPath = localPath;
    this->remoteFolderPath = remoteFolderPath;
    this->cache = std::move(cache);
    drive = driveSignIn != nullptr;
    this->driveSignIn = drive ? *driveSignIn : CDriveSignIn();
    stage = STAGE_IDLE;
    result = CJobResult();
    tokenRefused = false;
    {
        CLock lock(session.lock);
        totalBytes = 0;
        bytesConfirmed = 0;
        session.bytesSent = 0;
    }
    // The thread reads the fields at once, so they are all set before this. When it cannot be
    // created, no message follows and the return value is the only sign.
    hThread.Reset(jobCreateThread(nullptr, 0, JobThreadProc, this, 0, nullptr));
    return static_cast<bool>(hThread);
}

void CUploadJob::GetProgress(int& stageOut, int& percent)
{
    stageOut = stage;
    percent = 0;
    if (stageOut != STAGE_UPLOADING)
        return;
    long long sent, total;
    {
        // One lock covers all three counters, so they belong to the same moment.
        CLock lock(session.lock);
        sent = bytesConfirmed + session.bytesSent;
        total = totalBytes;
    }
    if (total == 0)
        return;
    long long computed = sent * 100 / total;
    // Integer division gives 0 for 5 of 1000 bytes; 1 is shown as soon as anything was sent.
    if (computed == 0 && sent > 0)
        computed = 1;
    else if (computed >= 100 && sent < total)
        computed = 99;
    percent = static_cast<int>(computed);
}

void CUploadJob::FinishJob(CJobResult& resultOut, std::wstring& authTokenOut, std::wstring& titleOut,
                           std::wstring& folderIdOut, bool stop, CFolderCache* cacheOut,
                           CDriveSignIn* driveOut)
{
    // The worker must have ended before its fields are read below. By then it has posted its
    // message, which is taken off the queue so that it does not pass for the end of the next job.
    // A null window would make PeekMessageW search all of the thread's windows.
    if (stop && hThread)
    {
        SetEvent(stopEvent.Get());
        WaitForSingleObject(hThread.Get(), INFINITE);
        MSG pending;
        if (hwndNotify != nullptr)
            PeekMessageW(&pending, hwndNotify, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_REMOVE);
    }
    hThread.Reset();
    resultOut = result;
    authTokenOut = authToken;
    titleOut = title;
    folderIdOut = folderId;
    if (cacheOut != nullptr)
        *cacheOut = std::move(cache);
    if (driveOut != nullptr)
        *driveOut = driveSignIn;
    // A moved-from cache has no defined content, so it is reset; without cacheOut its data is
    // dropped here.
    cache = CFolderCache();
}

CUploadJob& GetUploadJob()
{
    static CUploadJob job;
    return job;
}
