#include "tests/engine/job_fixture.h"

#include <stdexcept>
#include <utility>

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

void UploadJobTest::SetUp()
{
    ServiceTest::SetUp();
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    job.hwndNotify = window;
    token = LoginToken();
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
    while (!PeekMessageW(&message, window, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_NOREMOVE))
    {
        if (GetTickCount() - start >= milliseconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
    }
    return true;
}

CJobRequest UploadJobTest::DocumentsRequest(const std::wstring& startToken, const std::wstring& folderId,
                                            const std::wstring& path, const std::wstring& remotePath, bool convert)
{
    CJobRequest request;
    request.account = CDocumentsListAccount{endpoints, EMULATOR_ACCOUNT, EMULATOR_PASSWORD, startToken};
    request.localPath = path;
    request.remoteFolderPath = remotePath;
    request.folderId = folderId;
    request.convert = convert;
    return request;
}

CJobRun UploadJobTest::Run(const std::wstring& startToken, const std::wstring& folderId, const std::wstring& path,
                           const std::wstring& remotePath, bool convert, CFolderCache* cache)
{
    CJobRequest request = DocumentsRequest(startToken, folderId, path, remotePath, convert);
    if (cache != nullptr)
        request.cache = std::move(*cache);
    if (!job.StartJob(std::move(request)))
        throw std::runtime_error("the worker thread was not created");
    return CollectJob(false, cache);
}

CJobRun UploadJobTest::CollectJob(bool stop, CFolderCache* cache, CDriveSignIn* signIn)
{
    if (!stop && !JobDoneArrives(60000))
        throw std::runtime_error("the job did not end");
    MSG done;
    PeekMessageW(&done, window, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_REMOVE);
    CJobRun outcome;
    job.FinishJob(outcome, stop);
    if (const auto* documents = std::get_if<CDocumentsListAccount>(&outcome.account))
        outcome.token = documents->authToken;
    if (const auto* drive = std::get_if<CDriveAccount>(&outcome.account); drive != nullptr && signIn != nullptr)
        *signIn = drive->signIn;
    if (cache != nullptr)
        *cache = std::move(outcome.cache);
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
