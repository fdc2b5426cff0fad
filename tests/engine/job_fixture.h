// Upload jobs run for real: the process's job, a message-only window that receives its
// WM_APP_JOBDONE, and the emulator behind the configured hosts.
#pragma once

#include "engine/upload_job.h"
#include "tests/support/service_fixture.h"

#include <string>

// A finished job as the tests read it: its outcome, and the Documents List token it handed
// back (empty for the other services).
struct CJobRun : CJobOutcome
{
    std::wstring token;
};

class UploadJobTest : public ServiceTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A job of the test account of the Documents List service.
    CJobRequest DocumentsRequest(const std::wstring& token, const std::wstring& folderId, const std::wstring& path,
                                 const std::wstring& remotePath, bool convert = true);
    // Starts a job and collects it when its WM_APP_JOBDONE arrives. With a cache, the job
    // starts with it and hands it back, as the window passes it from job to job.
    CJobRun Run(const std::wstring& token, const std::wstring& folderId, const std::wstring& path,
                const std::wstring& remotePath, bool convert = true, CFolderCache* cache = nullptr);
    // Whether a WM_APP_JOBDONE is waiting, or arrives within the time, for the window.
    bool JobDoneArrives(DWORD milliseconds);
    // The started job to its end (unless stopped: then at once), finished as the window
    // finishes it, the cache and the sign-in handed back.
    CJobRun CollectJob(bool stop, CFolderCache* cache = nullptr, CDriveSignIn* signIn = nullptr);
    // Requests of the emulator's log as "METHOD path", in order.
    std::vector<std::string> Requests();
    // Waits until the emulator has received a request whose path contains the text.
    void WaitForRequest(const std::string& pathPart);

    std::wstring Folder(const wchar_t* title, const std::string& parent = "");
    void Document(const wchar_t* title, const std::wstring& folderId, const std::string& bytes,
                  const std::string& kind = "file");

    HWND window = nullptr;
    CUploadJob& job = GetUploadJob();
    std::wstring token;
};

std::string Narrow(const std::wstring& text);
