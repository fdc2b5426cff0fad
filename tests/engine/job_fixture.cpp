/*
 * Drives upload jobs through the process's real worker and reads back what they left in the
 * emulator. A request goes to Start, which moves the caller's cache into it; Collect waits for the
 * completion message, finishes the job and moves the cache back, together with the unfinished
 * upload and Drive's sign-in, so that consecutive jobs form a run. Run does both steps. The
 * helpers shared by the services take their functions and path texts from the service pointer, so
 * one test body can serve several services.
 */
#include "tests/engine/job_fixture.h"

#include "tests/engine/service_cases.h"
#include "tests/support/drive_account.h"
#include "util/digest.h"
#include "util/text.h"

#include <stdexcept>
#include <utility>

std::string Narrow(const std::wstring& text)
{
    // Each wide character is cut to one char, so the text must be plain ASCII, as the ids and
    // names in these tests are.
    return std::string(text.begin(), text.end());
}

std::string Md5Hex(const std::string& bytes)
{
    return HexText(Digest(DIGEST_MD5, bytes));
}

CJson DriveFiles(const CEmulator& emulator)
{
    return emulator.Get("/drive/state?account=tester%40example.com")["files"];
}

void UploadJobTest::SetUp()
{
    ServiceTest::SetUp();
    // A message-only window is never shown but can receive posted messages. STATIC is a system
    // class, so none has to be registered.
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    job.hwndNotify = window;
    job.policy.backoffUnitMs = 10;
    token = LoginToken();
    authorizedSignIn = SignInToDrive(emulator);
    // The credentials alone are copied, without the access token, so that a first Drive job has to
    // obtain one.
    signIn.credentials = authorizedSignIn.credentials;
    // Last, so that the login and the sign-in above do not appear in the tests' request counts.
    emulator.ClearLog();
}

void UploadJobTest::TearDown()
{
    MSG stale;
    // Completions that a test did not collect are taken out before their window is destroyed.
    while (PeekMessageW(&stale, window, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_REMOVE))
    {
    }
    // The job belongs to the process and outlives the test, so it must not keep the handle of a
    // destroyed window or the shortened back-off.
    job.hwndNotify = nullptr;
    job.policy = CRetryPolicy();
    DestroyWindow(window);
}

CServiceAccount UploadJobTest::DocumentsListAccount(bool withToken) const
{
    return CDocumentsListAccount{endpoints, EMULATOR_ACCOUNT, EMULATOR_PASSWORD, withToken ? token : L""};
}

CServiceAccount UploadJobTest::DriveAccount(bool withToken) const
{
    return CDriveAccount{EmulatorDriveEndpoints(emulator), EMULATOR_ACCOUNT,
                         withToken ? authorizedSignIn : CDriveSignIn{signIn.credentials}};
}

CJobRequest UploadJobTest::Request(CServiceAccount account, const std::wstring& folderId, const std::wstring& path,
                                   const std::wstring& remotePath, bool convert)
{
    CJobRequest request;
    request.account = std::move(account);
    request.localPath = path;
    request.remoteFolderPath = remotePath;
    request.folderId = folderId;
    request.convert = convert;
    return request;
}

void UploadJobTest::Start(CJobRequest request, CFolderCache* cache)
{
    if (cache != nullptr)
    {
        // The caller's cache is left moved-from until Collect assigns it again, so the same cache
        // must be given to both calls. Without a cache the unfinished upload is not passed on
        // either.
        request.cache = std::move(*cache);
        request.pending = pending;
    }
    if (!job.StartJob(std::move(request)))
        throw std::runtime_error("the worker thread was not created");
}

CJobRun UploadJobTest::Collect(bool stop, CFolderCache* cache)
{
    if (!stop && !JobDoneArrives(60000))
        throw std::runtime_error("the job did not end");
    MSG done;
    // JobDoneArrives leaves the message in the queue, so it is removed here, or the next job would
    // appear finished at once. After a stop there may be none, hence the ignored result.
    PeekMessageW(&done, window, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_REMOVE);
    CJobRun outcome;
    job.FinishJob(outcome, stop);
    if (const auto* documents = std::get_if<CDocumentsListAccount>(&outcome.account))
        outcome.token = documents->authToken;
    // Kept with or without a cache, unlike the unfinished upload, so the next DriveRequest starts
    // with the sign-in this job ended with.
    if (const auto* drive = std::get_if<CDriveAccount>(&outcome.account))
        signIn = drive->signIn;
    if (cache != nullptr)
    {
        *cache = std::move(outcome.cache);
        pending = outcome.pending;
    }
    return outcome;
}

CJobRun UploadJobTest::Run(CJobRequest request, CFolderCache* cache)
{
    Start(std::move(request), cache);
    return Collect(false, cache);
}

CJobRequest UploadJobTest::DocumentsRequest(const std::wstring& startToken, const std::wstring& folderId,
                                            const std::wstring& path, const std::wstring& remotePath, bool convert)
{
    return Request(CDocumentsListAccount{endpoints, EMULATOR_ACCOUNT, EMULATOR_PASSWORD, startToken}, folderId, path,
                   remotePath, convert);
}

CJobRun UploadJobTest::Run(const std::wstring& startToken, const std::wstring& folderId, const std::wstring& path,
                           const std::wstring& remotePath, bool convert, CFolderCache* cache)
{
    return Run(DocumentsRequest(startToken, folderId, path, remotePath, convert), cache);
}

CJobRequest UploadJobTest::DriveRequest(const std::wstring& path, const std::wstring& remotePath, bool convert)
{
    return Request(CDriveAccount{EmulatorDriveEndpoints(emulator), EMULATOR_ACCOUNT, signIn}, L"", path, remotePath,
                   convert);
}

CJobRun UploadJobTest::Upload(const std::wstring& path, const std::wstring& remotePath, bool convert,
                              CFolderCache* cache)
{
    return Run(DriveRequest(path, remotePath, convert), cache);
}

bool UploadJobTest::JobDoneArrives(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    MSG message;
    // Looks at least once, so a limit of 0 asks whether a message is waiting already. PM_NOREMOVE
    // leaves it there for Collect.
    while (!PeekMessageW(&message, window, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_NOREMOVE))
    {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32.
        if (GetTickCount() - start >= milliseconds)
            return false;
        // Wakes for a posted message or after 10 ms, so the time limit is checked even if nothing
        // arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
    }
    return true;
}

std::vector<std::string> UploadJobTest::Requests()
{
    std::vector<std::string> requests;
    CJson log = emulator.Log();
    for (const CJson& request : log.AsArray())
        requests.push_back(request["method"].AsString() + " " + request["path"].AsString());
    return requests;
}

size_t UploadJobTest::Count(const std::string& text)
{
    size_t count = 0;
    for (const std::string& request : Requests())
        count += request.find(text) != std::string::npos ? 1 : 0;
    return count;
}

void UploadJobTest::WaitForRequest(const std::string& text)
{
    // Gives up after 1000 rounds of 10 ms, at least ten seconds, rather than hang the test.
    for (int i = 0; i < 1000; ++i)
    {
        if (Count(text) != 0)
            return;
        Sleep(10);
    }
    throw std::runtime_error("no request for " + text);
}

CJobRequest UploadJobTest::JobOf(const std::wstring& folderId, const std::wstring& path,
                                 const std::wstring& remotePath, bool withToken) const
{
    // The service case holds a pointer to a member function that builds the account, called here
    // on this fixture.
    return Request((this->*service->account)(withToken), folderId, path, remotePath);
}

std::wstring UploadJobTest::Folder(const wchar_t* title, const std::wstring& parentId)
{
    return service->folder(emulator, title, parentId);
}

void UploadJobTest::Document(const wchar_t* title, const std::wstring& folderId, const std::string& bytes,
                             bool converted)
{
    service->document(emulator, title, folderId, bytes, converted);
}

std::string UploadJobTest::StoredDigest(const wchar_t* title)
{
    return service->storedDigest(emulator, title);
}

size_t UploadJobTest::Listings()
{
    size_t listings = 0;
    // Searching backwards from position 0 can match just at the start, so this tests the prefix;
    // the result adds 0 or 1.
    for (const std::string& request : Requests())
        listings +=
            request.rfind(service->listingStart, 0) == 0 && request.find(service->listingPart) != std::string::npos;
    return listings;
}

size_t UploadJobTest::Downloads()
{
    return Count(service->download);
}

std::string UploadJobTest::Add(const std::wstring& name, const std::string& parent, const std::wstring& type,
                               const std::string& bytes)
{
    return emulator.CreateDriveFile(EMULATOR_ACCOUNT, name, type, parent, bytes);
}

std::vector<CJson> UploadJobTest::Stored(const std::wstring& name)
{
    // Drive allows several files of one name, so all matches are returned, and none gives an empty
    // vector.
    std::vector<CJson> found;
    CJson stored = DriveFiles(emulator);
    for (const CJson& file : stored.AsArray())
        if (file["name"].AsWide() == name)
            found.push_back(file);
    return found;
}
