// Drive jobs run for real against the emulator's Drive side: the test account signed in,
// the back-off shortened, and the job collected with its sign-in and cache as the window
// keeps them.
#pragma once

#include "tests/engine/job_fixture.h"
#include "tests/support/drive_account.h"

#include <stdexcept>
#include <string>
#include <vector>

inline constexpr wchar_t FOLDER_TYPE[] = L"application/vnd.google-apps.folder";
inline constexpr wchar_t DOCUMENT_TYPE[] = L"application/vnd.google-apps.document";

class DriveJobTest : public UploadJobTest
{
protected:
    void SetUp() override
    {
        UploadJobTest::SetUp();
        signIn.credentials = SignInToDrive(emulator);
        // A hundredth of the program's back-off.
        job.policy.backoffUnitMs = 10;
        emulator.ClearLog();
    }

    void TearDown() override
    {
        job.policy = CRetryPolicy();
        UploadJobTest::TearDown();
    }

    void Start(const std::wstring& path, const std::wstring& remotePath, bool convert = false,
               CFolderCache* cache = nullptr, const std::wstring& folderId = L"")
    {
        CJobRequest request;
        request.account = CDriveAccount{EmulatorDriveEndpoints(emulator), EMULATOR_ACCOUNT, signIn};
        request.localPath = path;
        request.remoteFolderPath = remotePath;
        request.folderId = folderId;
        request.convert = convert;
        if (cache != nullptr)
            request.cache = std::move(*cache);
        if (!job.StartJob(std::move(request)))
            throw std::runtime_error("the worker thread was not created");
    }

    // The job to its end; the sign-in with its access token and the cache come back as the
    // window keeps them.
    CJobRun Collect(CFolderCache* cache = nullptr, bool stop = false)
    {
        return CollectJob(stop, cache, &signIn);
    }

    CJobRun Upload(const std::wstring& path, const std::wstring& remotePath, bool convert = false,
                       CFolderCache* cache = nullptr)
    {
        Start(path, remotePath, convert, cache);
        return Collect(cache);
    }

    std::string Add(const std::wstring& name, const std::string& parent, const std::wstring& type = FOLDER_TYPE,
                    const std::string& bytes = "")
    {
        return emulator.CreateDriveFile(EMULATOR_ACCOUNT, name, type, parent, bytes);
    }

    // The account's files (folders too), in creation order.
    CJson StoredFiles()
    {
        return emulator.Get("/drive/state?account=tester%40example.com")["files"];
    }
    std::vector<CJson> Stored(const std::wstring& name)
    {
        std::vector<CJson> found;
        CJson stored = StoredFiles();
        for (const CJson& file : stored.AsArray())
            if (file["name"].AsWide() == name)
                found.push_back(file);
        return found;
    }
    // How many requests of the log contain each text.
    size_t Count(const std::string& text)
    {
        size_t count = 0;
        for (const std::string& request : Requests())
            count += request.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    CDriveSignIn signIn;
};
