/*
 * Runs upload jobs from start to end for the tests, in the role of the application's window. SetUp
 * makes the window that job completions are posted to and gets a token; Run starts a job, and
 * CollectJob waits for its message, removes it and takes over the results. TearDown empties the
 * queue and detaches the job before the window goes.
 */
#include "tests/engine/job_fixture.h"

#include <stdexcept>
#include <utility>

// Cuts each character to one byte, so it suits only ASCII texts such as ids.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

void UploadJobTest::SetUp()
{
    ServiceTest::SetUp();
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    job.hwndNotify = window;
    job.endpoints = endpoints;
    token = LoginToken();
    // Keeps the login out of the requests a test counts.
    emulator.ClearLog();
}

void UploadJobTest::TearDown()
{
    MSG stale;
    while (PeekMessageW(&stale, window, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_REMOVE))
    {
    }
    job.hwndNotify = nullptr;
    DestroyWindow(window);
}

bool UploadJobTest::JobDoneArrives(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    MSG message;
    // The message stays queued for whoever finishes the job. A time of 0 looks once.
    while (!PeekMessageW(&message, window, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_NOREMOVE))
    {
        // The unsigned difference stays right when the tick count wraps around.
        if (GetTickCount() - start >= milliseconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
    }
    return true;
}

CJobOutcome UploadJobTest::Run(const std::wstring& startToken, const std::wstring& folderId, const std::wstring& path,
                               const std::wstring& remotePath, bool convert, CFolderCache* cache)
{
    if (!job.StartJob(startToken, folderId, EMULATOR_ACCOUNT, EMULATOR_PASSWORD, convert, path, remotePath,
                      cache ? std::move(*cache) : CFolderCache()))
        throw std::runtime_error("the worker thread was not created");
    return CollectJob(false, cache);
}

CJobOutcome UploadJobTest::CollectJob(bool stop, CFolderCache* cache, CDriveSignIn* signIn)
{
    if (!stop && !JobDoneArrives(60000))
        throw std::runtime_error("the job did not end");
    MSG done;
    // After a stop there may be no message, and this finds nothing.
    PeekMessageW(&done, window, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_REMOVE);
    CJobOutcome outcome;
    int percent = 0;
    // Read before FinishJob, to record the stage in which the job ended.
    job.GetProgress(outcome.stage, percent);
    job.FinishJob(outcome.result, outcome.token, outcome.title, outcome.folderId, stop, cache, signIn);
    return outcome;
}

std::vector<std::string> UploadJobTest::Requests()
{
    std::vector<std::string> requests;
    CJson log = emulator.Log();
    for (const CJson& request : log.AsArray())
        requests.push_back(request["method"].AsString() + " " + request["path"].AsString());
    return requests;
}

void UploadJobTest::WaitForRequest(const std::string& pathPart)
{
    // Gives up after 1000 rounds with 10 ms of sleep, at least ten seconds.
    for (int i = 0; i < 1000; ++i)
    {
        for (const std::string& request : Requests())
            if (request.find(pathPart) != std::string::npos)
                return;
        Sleep(10);
    }
    throw std::runtime_error("no request for " + pathPart);
}

std::wstring UploadJobTest::Folder(const wchar_t* title, const std::string& parent)
{
    std::string id = emulator.CreateFolder(EMULATOR_ACCOUNT, title, parent);
    return std::wstring(id.begin(), id.end());
}

void UploadJobTest::Document(const wchar_t* title, const std::wstring& folderId, const std::string& bytes,
                             const std::string& kind)
{
    emulator.CreateDocument(EMULATOR_ACCOUNT, title, kind, Narrow(folderId), "application/msword", bytes);
}
