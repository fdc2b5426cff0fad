// The one upload job of the process: a file uploaded on a worker thread of its own in up to
// four stages, its stage and percentage readable from the window, stoppable at any moment.
#pragma once

#include "engine/duplicate_check.h"
#include "engine/remote_folders.h"
#include "protocol/drive/drive_endpoints.h"
#include "protocol/drive/drive_files.h"
#include "protocol/service_job.h"
#include "resources/resource.h"

#include <atomic>
#include <map>
#include <string>

enum
{
    STAGE_IDLE = 0,
    STAGE_AUTHORIZING = 1,
    STAGE_FOLDERS = 2,
    STAGE_DUPLICATE_CHECK = 3,
    STAGE_UPLOADING = 4,
};

// What jobs learn about the account for the next jobs of a run. The window keeps it between
// jobs, as it keeps the folder id: the listing belongs to the folder id it passes in, and it
// drops the listing whenever it drops that id, and both at the end of a run.
struct CFolderCache
{
    CFolderTree tree;
    CFolderListing listing;
    // The Drive service's: the ids of the remote folder paths the run resolved or created
    // (keyed by NoCaseKey of the path; dropped with the tree), and the account's facts, read
    // once per run when a file is to be converted.
    std::map<std::string, std::wstring> drivePaths;
    bool aboutKnown = false;
    CDriveAbout about;
};

// The Drive account a job works for. The access token and its end go in and come back out,
// as the login token does, so that the jobs of a run share one token until it runs out.
struct CDriveSignIn
{
    CDriveCredentials credentials;
    std::wstring accessToken;
    ULONGLONG accessTokenEnd = 0; // GetTickCount64 time
};

struct CUploadJob : CServiceJob
{
    // Where the Drive service lives; set at start-up like the endpoints.
    CDriveEndpoints driveEndpoints;
    // The back-off's unit of the Drive requests; set at start-up (tests shorten it).
    DWORD driveBackoffUnitMs = DRIVE_BACKOFF_UNIT_MS;
    HWND hwndNotify = nullptr;
    CHandle hThread;
    std::atomic<int> stage{STAGE_IDLE};
    std::wstring title; // set by the duplicate check only
    std::wstring authToken;
    std::wstring user;
    std::wstring password;
    std::wstring localPath;
    std::wstring remoteFolderPath;
    std::wstring folderId; // empty: resolve the folder (and afterwards: the top level)
    bool convert = false;
    // The service the job uploads to: the Drive service (with driveSignIn) or the documents
    // service (with authToken, user and password).
    bool drive = false;
    CDriveSignIn driveSignIn;
    // In and out. A job that fails drops the listing, and the tree when it failed resolving
    // the folder, so that a retry reads them afresh.
    CFolderCache cache;

    // False when the worker thread could not be created; no WM_APP_JOBDONE follows then.
    // With driveSignIn the job uploads to the Drive service.
    bool StartJob(const std::wstring& authToken, const std::wstring& folderId, const std::wstring& user,
                  const std::wstring& password, bool convert, const std::wstring& localPath,
                  const std::wstring& remoteFolderPath, CFolderCache cache = CFolderCache(),
                  const CDriveSignIn* driveSignIn = nullptr);
    // percent: 0..100; 1 as soon as a byte went out, 100 only when every byte was written.
    void GetProgress(int& stage, int& percent);
    // With stop: stops the running job, waits for its worker and removes its WM_APP_JOBDONE.
    // The cache goes back into cacheOut, or is dropped without one; the Drive job's sign-in
    // with its access token into driveOut.
    void FinishJob(CJobResult& result, std::wstring& authToken, std::wstring& title, std::wstring& folderId,
                   bool stop, CFolderCache* cacheOut = nullptr, CDriveSignIn* driveOut = nullptr);
};

CUploadJob& GetUploadJob();

// How the worker thread is created; tests replace it to see a failed creation.
using CreateThreadFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                            LPDWORD);
extern CreateThreadFunction jobCreateThread;
