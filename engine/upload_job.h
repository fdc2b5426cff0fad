// The one upload job of the process: a file uploaded on a worker thread of its own in up to
// four stages over its service's table (engine/upload_service.h), its stage and percentage
// readable from the window, stoppable at any moment.
#pragma once

#include "engine/pending_upload.h"
#include "engine/service_accounts.h"
#include "engine/upload_service.h"
#include "protocol/request/retry_policy.h"
#include "protocol/request/service_job.h"

#include <windows.h>

#include <atomic>
#include <string>

enum
{
    STAGE_IDLE = 0,
    STAGE_AUTHORIZING = 1,
    STAGE_FOLDERS = 2,
    STAGE_DUPLICATE_CHECK = 3,
    STAGE_UPLOADING = 4,
};

// Posted by the worker to the job's window as its last act, wParam the job's token.
inline constexpr UINT WM_APP_JOBDONE = WM_APP + 2;

// Everything a job needs, copied in before it starts; the window never touches it while the
// job runs.
struct CJobRequest
{
    // The account, and with it the service the file goes to and the token to carry.
    CServiceAccount account;
    std::wstring localPath;
    std::wstring remoteFolderPath;
    std::wstring folderId; // empty: resolve the folder (and afterwards: the top level)
    bool convert = false;
    // A copy of the name that holds other bytes gets the file's bytes as its new content,
    // where the service keeps the old content in the file's history (Drive), instead of a
    // numbered upload beside it.
    bool updateChanged = false;
    // In and out. A job that fails drops the listing, and the folders when it failed
    // resolving the folder, so that a retry reads them afresh.
    CFolderCache cache;
    // In and out: the upload an earlier job of the file left unfinished, taken up when it is
    // still the same upload; what this job leaves unfinished (stopped, or failed) when it
    // ends, and nothing once the file is there.
    CDrivePendingUpload pending;
};

// How a job ended, and what it hands back for the next jobs of the run.
struct CJobOutcome
{
    CJobResult result;
    int stage = STAGE_IDLE;  // the stage it ended in
    int percent = 0;         // of the upload, when it ended uploading
    CServiceAccount account; // the token the job obtained, also after a failure
    std::wstring title;      // set by the copy check only: the numbered, matched or updated title
    bool updated = false;    // done by giving the copy of title (or of the name) new content
    std::wstring link;       // the file's page (or address) at the service, when it ended done
    std::wstring folderId;   // the folder's id, empty when it is not known
    CFolderCache cache;
    CDrivePendingUpload pending;
};

// The local file's size and MD5 (with the SHA-1 for the services that list it), computed once
// per job whichever stage needs them first (engine/local_digest.h).
struct CLocalDigest
{
    bool known = false;
    std::string md5Hex;
    std::string sha1Hex; // empty unless asked for
    long long size = 0;
    // The file's bytes, kept by that read when the service sends a file this small from
    // memory, so that its upload reads the file no second time.
    bool contentsKept = false;
    std::string contents;
};

struct CUploadJob : CServiceJob
{
    // How failures are met; set at start-up like the endpoints (tests shorten its waits).
    CRetryPolicy policy;
    HWND hwndNotify = nullptr;
    CHandle hThread;
    std::atomic<int> stage{STAGE_IDLE};
    // The job's own copy of its request while it runs; the stages work on it.
    CJobRequest request;
    // A random number of each job, which its WM_APP_JOBDONE carries: any process can post
    // the message, only the job's own worker knows the number.
    WPARAM token = 0;
    std::wstring title; // set by the copy check only
    // Set by the copy check only: the copy (its source) that the upload gives new content,
    // empty for an upload of a file of its own.
    std::wstring updateSource;
    // The page (or address) of the file at the service, for the user: the copy found or the
    // upload stored; empty when the service gave none.
    std::wstring link;
    CLocalDigest digest;
    // How often the job read the local file whole: for its checksums, and for each upload
    // that sends it from disk (a download compare reads only as far as the copy agrees).
    int fileReads = 0;

    // False when the worker thread could not be created; no WM_APP_JOBDONE follows then.
    bool StartJob(CJobRequest request);
    // percent: 0..100 of the file's own bytes (those the service confirmed and those of the
    // request in flight that carries them); 1 as soon as a byte went out, 100 only when
    // every byte was written.
    void GetProgress(int& stage, int& percent);
    // Whether a WM_APP_JOBDONE with this token is the running job's own, its worker ended.
    bool HasEnded(WPARAM messageToken);
    // With stop: stops the running job, waits for its worker and removes its WM_APP_JOBDONE.
    void FinishJob(CJobOutcome& outcome, bool stop);
};

CUploadJob& GetUploadJob();

// done of total in percent as the window shows it: 1 as soon as a byte is done, 100 only
// when every byte is.
int PercentOf(long long done, long long total);

// The job's account, for the steps of its own service.
template <typename Account> Account& AccountOf(CUploadJob& job)
{
    return std::get<Account>(job.request.account);
}

// How the worker thread is created; tests replace it to see a failed creation.
using CreateThreadFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                             LPDWORD);
extern CreateThreadFunction jobCreateThread;
