/*
 * Runs whole upload jobs against the emulator and checks where each one starts and stops and what
 * it hands back: result code, stage, token, folder id, title and link. The TEST_P cases run once
 * for each entry of SERVICE_CASES and take their expected requests from `service`, while the
 * TEST_F cases spell out Documents List requests themselves. A test first puts the server's
 * folders and the local file in place, then runs the job, then reads the request log or the stored
 * state. Exact request counts make one additional request a failure.
 */
#include "tests/engine/service_cases.h"
#include "util/text.h"

namespace
{
using JobStagesTest = CEachService<UploadJobTest>;
// ServiceName supplies the last part of each test's name, so a failure shows whether DocumentsList
// or Drive broke.
INSTANTIATE_TEST_SUITE_P(EachService, JobStagesTest, testing::ValuesIn(SERVICE_CASES), ServiceName);
} // namespace

TEST_P(JobStagesTest, WithTokenAndFolderTheJobStartsAtTheDuplicateCheck)
{
    std::wstring folder = Folder(L"Docs");
    std::string bytes = TestBytes(5000, 3);
    std::wstring path = files.Write(L"Docs\\report.doc", bytes);
    CJobRun outcome = Run(JobOf(folder, path, L"Docs"));
    EXPECT_EQ(outcome.result.code, JOB_DONE);
    EXPECT_EQ(outcome.stage, STAGE_UPLOADING);
    EXPECT_EQ(outcome.folderId, folder);
    std::vector<std::string> requests = Requests();
    // One listing plus the upload: uploadRequests is 1 for both services, so two requests in all.
    // A login or a folder search would raise the count. ASSERT stops the test before the indexing
    // below could run past the end.
    ASSERT_EQ(requests.size(), 1 + service->uploadRequests);
    EXPECT_EQ(requests[0], service->listingOf(folder));
    EXPECT_EQ(requests[1], service->uploadInto(folder));
    EXPECT_EQ(StoredDigest(L"report.doc"), service->digest(bytes));
}

TEST_F(UploadJobTest, WithoutTokenTheJobLogsInFirst)
{
    std::wstring folder = Folder(L"Docs");
    std::wstring path = files.Write(L"a.txt", "text");
    CJobRun outcome = Run(L"", folder, path, L"Docs");
    EXPECT_EQ(outcome.result.code, JOB_DONE);
    EXPECT_EQ(outcome.token.size(), 64u);
    std::vector<std::string> requests = Requests();
    // Login, listing, upload: the folder id is given, so no folder search comes between them.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "POST /accounts/ClientLogin");
    EXPECT_NE(requests[1].find("/contents"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this is a "begins with" test.
    EXPECT_EQ(requests[1].rfind("GET", 0), 0u);
}

TEST_F(UploadJobTest, AFolderCreatedByTheJobIsNotSearchedForACopy)
{
    std::wstring path = files.Write(L"New\\a.doc", "doc");
    CJobRun outcome = Run(token, L"", path, L"New");
    EXPECT_EQ(outcome.result.code, JOB_DONE);
    EXPECT_FALSE(outcome.folderId.empty());
    std::vector<std::string> requests = Requests();
    // Search for the folder, its creation, the upload. A listing of the new folder would be a
    // fourth request.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "GET /feeds/default/private/full/-/folder");
    EXPECT_EQ(requests[1], "POST /feeds/default/private/full");
    EXPECT_EQ(requests[2], "POST /feeds/default/private/full/folder%3A" + Narrow(outcome.folderId) + "/contents");
    CJson stored = StoredDocument(L"a.doc");
    EXPECT_EQ(stored["parents"][0].AsString(), Narrow(outcome.folderId));
}

TEST_P(JobStagesTest, AMatchingServerCopyEndsTheJobWithoutUpload)
{
    std::wstring folder = Folder(L"Docs");
    std::string bytes = TestBytes(3000, 9);
    Document(L"Report.DOC", folder, bytes);
    std::wstring path = files.Write(L"report.doc", bytes);
    // No folder id is given, so the job finds "Docs" itself, and it must match "Report.DOC" with
    // "report.doc" despite the letter case.
    CJobRun outcome = Run(JobOf(L"", path, L"Docs"));
    EXPECT_EQ(outcome.result.code, JOB_DONE);
    EXPECT_EQ(outcome.stage, STAGE_DUPLICATE_CHECK);
    EXPECT_TRUE(outcome.title.empty());
    // Logins, folder creations and uploads are all POST requests, so zero rules out each of them.
    EXPECT_EQ(Count("POST"), 0u);
    EXPECT_EQ(service->documents(emulator), 1u);
}

TEST_P(JobStagesTest, TheStoredAndTheMatchedCopyHandBackTheirPage)
{
    std::wstring folder = Folder(L"Docs");
    std::wstring path = files.Write(L"report.doc", TestBytes(2000, 4));
    CFolderCache cache;
    CJobRun stored = Run(JobOf(folder, path, L"Docs"), &cache);
    ASSERT_EQ(stored.result.code, JOB_DONE);
    EXPECT_EQ(stored.link.rfind(L"https://", 0), 0u) << ToUtf8(stored.link);
    // Matched from the run's listing, and from a fresh one: the same page.
    for (bool fresh : {false, true})
    {
        if (fresh)
            cache = CFolderCache();
        CJobRun matched = Run(JobOf(folder, path, L"Docs"), &cache);
        // Had a pass uploaded again, its link would belong to a new copy and the comparison below
        // would prove nothing.
        ASSERT_EQ(matched.stage, STAGE_DUPLICATE_CHECK) << fresh;
        EXPECT_EQ(matched.link, stored.link) << fresh;
    }
}

TEST_F(UploadJobTest, UploadFailuresAsTheJobReportsThem)
{
    std::wstring path = files.Write(L"a.doc", "doc");
    // A refused token is handed back empty; the refusal is final only for a token that the
    // job's own login gave.
    CJson refusal =
        CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"status", 401}, {"errorsDocument", false}};
    emulator.AddFault(refusal);
    CJobRun refused = Run(token, L"", path, L"");
    EXPECT_EQ(refused.result.code, JOB_ERROR);
    EXPECT_EQ(refused.result.message, L"Access denied");
    EXPECT_TRUE(refused.token.empty());
    emulator.AddFault(refusal);
    // With an empty token the job logs in first. The login's path does not contain "private/full",
    // so it passes the fault and only the later POST meets the 401.
    CJobRun refusedFresh = Run(L"", L"", path, L"");
    EXPECT_EQ(refusedFresh.result.code, JOB_FATAL);
    EXPECT_EQ(refusedFresh.result.message, L"Access denied");
    EXPECT_TRUE(refusedFresh.token.empty());

    // A file that another program holds cannot succeed however often it is tried: given up
    // before any stage, nothing asked of the service.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The two refused runs left requests in the log; the count of zero below has to cover the
    // locked run alone.
    emulator.ClearLog();
    CJobRun locked = Run(token, L"", path, L"");
    // The handle has to stay open until Run returns, or the job could open the file.
    CloseHandle(reader);
    EXPECT_EQ(locked.result.code, JOB_GIVEN_UP);
    EXPECT_EQ(locked.result.message, L"Error opening file");
    EXPECT_EQ(locked.stage, STAGE_IDLE);
    EXPECT_EQ(emulator.Log().Size(), 0u);
}

TEST_F(UploadJobTest, AFailureAfterTheFolderStageForgetsOnlyAGivenFolder)
{
    std::wstring folder = Folder(L"Docs");
    std::wstring path = files.Write(L"Docs\\report.doc", "r");
    // Each row fails one request after the folder stage with status 500: the listing in the first
    // two, the upload into the folder in the third. The first two differ only in who supplied the
    // folder id, and that decides whether it survives.
    struct Case
    {
        const char* method; // of the failing request
        const char* path;
        std::wstring givenFolder;
        std::wstring folderAfter;
    } cases[] = {
        {"GET", "contents", folder, L""},
        {"GET", "contents", L"", folder}, // resolved by the job itself: kept for the retry
        {"POST", "private/full/folder", folder, L""},
    };
    for (const Case& c : cases)
    {
        emulator.AddFault(CJson::Object{{"method", c.method}, {"path", c.path}, {"status", 500}});
        CJobRun outcome = Run(token, c.givenFolder, path, L"Docs");
        EXPECT_EQ(outcome.result.code, JOB_ERROR) << c.path;
        EXPECT_EQ(outcome.folderId, c.folderAfter) << c.path;
    }
    // A folder deleted on the service is gone from a given id.
    CJobRun gone = Run(token, L"deleted", path, L"Docs");
    EXPECT_EQ(gone.result.code, JOB_ERROR);
    EXPECT_EQ(gone.stage, STAGE_DUPLICATE_CHECK);
    EXPECT_TRUE(gone.folderId.empty());
    // Hands the emptied id back as a retry would. The job then looks "Docs" up by its path and
    // arrives at the existing folder.
    CJobRun again = Run(token, gone.folderId, path, L"Docs");
    EXPECT_EQ(again.result.code, JOB_DONE);
    EXPECT_EQ(again.folderId, folder);
}

TEST_F(UploadJobTest, ARefusedLoginIsFatal)
{
    std::wstring path = files.Write(L"a.doc", "doc");
    // The request is built and started by hand because the password has to be changed before the
    // job starts. Collect comes only after JobDoneArrives has seen the job end within the 30000
    // allowed.
    CJobRequest request = DocumentsRequest(L"", L"", path, L"");
    std::get<CDocumentsListAccount>(request.account).password = L"wrong";
    ASSERT_TRUE(job.StartJob(std::move(request)));
    ASSERT_TRUE(JobDoneArrives(30000));
    CJobRun outcome = Collect();
    EXPECT_EQ(outcome.result.code, JOB_FATAL);
    EXPECT_EQ(outcome.result.detail, L"BadAuthentication");
    EXPECT_TRUE(outcome.token.empty());
}
