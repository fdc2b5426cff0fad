#include "engine/upload_job.h"

#include "engine/copy_check.h"
#include "util/file_size.h"
#include "util/paths.h"
#include "util/random.h"
#include "util/text.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

CreateThreadFunction jobCreateThread = CreateThread;

namespace
{
// The worker posts its message as its last act: it ends at once after that.
constexpr DWORD WORKER_END_WAIT_MS = 10000;

WPARAM NewToken()
{
    std::string bytes;
    WPARAM token = 0;
    if (RandomBytes(sizeof(token), bytes))
        memcpy(&token, bytes.data(), sizeof(token));
    // Never 0, the message's wParam when nothing set it.
    return token | 1;
}

// A file that is gone or that another program holds cannot succeed however often it is
// tried, and must not cost a folder on the service.
bool LocalFileReadable(CUploadJob& job)
{
    // Opened the way the stages read it.
    long long size = 0;
    if (MeasureFile(job.request.localPath, size))
        return true;
    SetFailure(job.result, FAILURE_GIVE_UP_FILE);
    job.result.message = FormatText(L"Error opening file");
    return false;
}

// The folder's id, and what the run knows of the folders, may be wrong now.
void ForgetFolders(CUploadJob& job, const CUploadService& service)
{
    job.request.folderId.clear();
    service.DropFolders(job.request.cache);
    job.request.cache.foldersReadAt = 0;
}

// The four stages; authorizedNow tells whether stage 1 obtained the token just now, and
// knownFolder whether the folder's id came from what the run knew.
void RunStages(CUploadJob& job, const CUploadService& service, bool& authorizedNow, bool& knownFolder)
{
    CJobRequest& request = job.request;
    job.title.clear();
    job.updateSource.clear();
    job.link.clear();
    if (!LocalFileReadable(job))
        return;
    // Another client may rename or delete folders meanwhile: what the run read of them is
    // trusted for a while only.
    ULONGLONG readAt = request.cache.foldersReadAt;
    if (readAt != 0 && GetTickCount64() - readAt > job.policy.readLifetimeMs)
        ForgetFolders(job, service);
    knownFolder = !request.folderId.empty();
    if (!service.AccountAuthorized(job))
    {
        job.stage = STAGE_AUTHORIZING;
        if (!service.Authorize(job))
            return;
        authorizedNow = true;
    }
    bool created = false;
    if (request.folderId.empty())
    {
        job.stage = STAGE_FOLDERS;
        if (!service.ResolveFolder(job, created, knownFolder))
            return;
        if (!knownFolder && request.cache.foldersReadAt == 0)
            request.cache.foldersReadAt = GetTickCount64();
        // A folder created just now holds nothing yet.
        if (created)
        {
            request.cache.listing = CFolderListing();
            request.cache.listing.known = true;
            request.cache.listing.folderId = request.folderId;
        }
    }
    std::wstring name = FileNameOf(request.localPath);
    // A folder created just now cannot hold a copy yet.
    if (!created)
    {
        job.stage = STAGE_DUPLICATE_CHECK;
        bool found = false;
        if (!FindCopy(job, name, found, job.title))
            return;
        if (found)
        {
            job.result.code = JOB_DONE;
            return;
        }
        if (!job.title.empty())
            name = job.title;
    }
    job.stage = STAGE_UPLOADING;
    if (service.Upload(job, name))
        job.result.code = JOB_DONE;
}

void RunJob(CUploadJob& job)
{
    const CUploadService& service = ServiceOf(job.request.account);
    bool authorizedNow = false;
    bool knownFolder = false;
    RunStages(job, service, authorizedNow, knownFolder);
    if (job.tokenRefused)
    {
        // A refused token is handed back empty, so the next attempt authorizes afresh; only a
        // token that this job's own authorization just gave makes a refused upload final.
        service.DropToken(job.request.account);
        if (!authorizedNow && job.result.code == JOB_FATAL)
            job.result.code = JOB_ERROR;
    }
    // A folder the run knew of may be gone from the service: the next attempt looks it up
    // again, the folders read afresh.
    bool failed = job.result.code == JOB_ERROR || job.result.code == JOB_FATAL;
    if (knownFolder && failed && job.stage >= STAGE_DUPLICATE_CHECK)
        ForgetFolders(job, service);
    // A session serves only the service that keeps it, and only until the file is there.
    if (!service.resumesUploads || job.result.code == JOB_DONE)
        job.request.pending = CDrivePendingUpload();
}

// Only the worker catches: an exception ends the job as a fatal failure.
void RunJobCatching(CUploadJob& job)
{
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
        job.request.cache.listing = CFolderListing();
        if (job.stage == STAGE_FOLDERS)
            ForgetFolders(job, ServiceOf(job.request.account));
    }
}

DWORD WINAPI JobThreadProc(void* parameter)
{
    CUploadJob& job = *static_cast<CUploadJob*>(parameter);
    RunJobCatching(job);
    PostMessageW(job.hwndNotify, WM_APP_JOBDONE, job.token, 0);
    return 0;
}
} // namespace

bool CUploadJob::StartJob(CJobRequest jobRequest)
{
    ResetEvent(stopEvent.Get());
    request = std::move(jobRequest);
    token = NewToken();
    stage = STAGE_IDLE;
    result = CJobResult();
    tokenRefused = false;
    digest = CLocalDigest();
    fileReads = 0;
    {
        CLock lock(session.lock);
        totalBytes = 0;
        bytesConfirmed = 0;
        fileInFlight = false;
        session.bytesSent = 0;
    }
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
        CLock lock(session.lock);
        sent = bytesConfirmed + (fileInFlight ? std::max(0LL, session.bytesSent - inFlightHead) : 0);
        total = totalBytes;
    }
    percent = PercentOf(sent, total);
}

bool CUploadJob::HasEnded(WPARAM messageToken)
{
    return messageToken == token && hThread && WaitForSingleObject(hThread.Get(), WORKER_END_WAIT_MS) == WAIT_OBJECT_0;
}

void CUploadJob::FinishJob(CJobOutcome& outcome, bool stop)
{
    if (stop && hThread)
    {
        SetEvent(stopEvent.Get());
        WaitForSingleObject(hThread.Get(), INFINITE);
        MSG pending;
        if (hwndNotify != nullptr)
            PeekMessageW(&pending, hwndNotify, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_REMOVE);
    }
    hThread.Reset();
    outcome.result = result;
    GetProgress(outcome.stage, outcome.percent);
    outcome.account = request.account;
    outcome.title = title;
    outcome.updated = !updateSource.empty() && result.code == JOB_DONE;
    outcome.link = link;
    outcome.folderId = request.folderId;
    outcome.cache = std::move(request.cache);
    request.cache = CFolderCache();
    outcome.pending = std::move(request.pending);
    request.pending = CDrivePendingUpload();
}

CUploadJob& GetUploadJob()
{
    static CUploadJob job;
    return job;
}

int PercentOf(long long done, long long total)
{
    if (total <= 0)
        return 0;
    done = std::min(done, total);
    long long computed = done * 100 / total;
    if (computed == 0 && done > 0)
        computed = 1;
    else if (computed >= 100 && done < total)
        computed = 99;
    return static_cast<int>(computed);
}
