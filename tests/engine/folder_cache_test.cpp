// Consecutive jobs that pass the folder cache on, as the window does within a run: the
// outcomes are those of jobs that read the account afresh, with fewer requests.
#include "tests/engine/service_cases.h"
#include "tests/support/folder_cache.h"

#include <algorithm>

namespace
{
// Written as Requests returns an entry, method first. Count searches for it as a part, so a query
// string after it does not matter.
const char FOLDER_FEED[] = "GET /feeds/default/private/full/-/folder";

using FolderCacheTest = CEachService<UploadJobTest>;
INSTANTIATE_TEST_SUITE_P(EachService, FolderCacheTest, testing::ValuesIn(SERVICE_CASES), ServiceName);
} // namespace

TEST_P(FolderCacheTest, TheListingIsReadOnceAndKeptCurrentWithTheRunsUploads)
{
    std::wstring folder = Folder(L"Docs");
    // The two files share their name but not their bytes, so the jobs compete for one title in the
    // folder.
    std::wstring one = files.Write(L"one\\report.doc", TestBytes(3000, 1));
    std::wstring other = files.Write(L"other\\report.doc", TestBytes(3000, 2));
    CFolderCache cache;

    CJobRun uploaded = Run(JobOf(folder, one, L"Docs"), &cache);
    EXPECT_EQ(uploaded.result.code, JOB_DONE);
    // An empty title means that the document kept the local file's name; a numbered upload reports
    // its new one.
    EXPECT_TRUE(uploaded.title.empty());
    EXPECT_TRUE(cache.listing.known);
    ASSERT_EQ(cache.listing.entries.size(), 1u);
    EXPECT_EQ(cache.listing.entries[0].title, L"report.doc");

    // The same file matches the run's own upload; another file of that name is numbered
    // after it, and then matches its numbered copy. None lists the folder again.
    CJobRun matched = Run(JobOf(folder, one, L"Docs"), &cache);
    EXPECT_EQ(matched.result.code, JOB_DONE);
    EXPECT_EQ(matched.stage, STAGE_DUPLICATE_CHECK);
    EXPECT_TRUE(matched.title.empty());
    CJobRun numbered = Run(JobOf(folder, other, L"Docs"), &cache);
    EXPECT_EQ(numbered.result.code, JOB_DONE);
    EXPECT_EQ(numbered.stage, STAGE_UPLOADING);
    EXPECT_EQ(numbered.title, L"report_1.doc");
    CJobRun matchedVariant = Run(JobOf(folder, other, L"Docs"), &cache);
    EXPECT_EQ(matchedVariant.stage, STAGE_DUPLICATE_CHECK);
    EXPECT_EQ(matchedVariant.title, L"report_1.doc");

    EXPECT_EQ(Listings(), 1u);
    // The first job found no copy to compare. The other three compared one each: report.doc as a
    // match, report.doc as a mismatch, then report_1.doc, the highest variant, as a match. How
    // many downloads a comparison takes depends on the service.
    EXPECT_EQ(Downloads(), 3u * service->downloadsPerComparison);
    EXPECT_EQ(StoredDigest(L"report_1.doc"), service->digest(TestBytes(3000, 2)));
    // The two uploads were added to the listing; the two matches added nothing.
    EXPECT_EQ(cache.listing.entries.size(), 2u);
}

TEST_P(FolderCacheTest, AListingIsUsedOnlyForItsOwnFolder)
{
    std::wstring docs = Folder(L"Docs"), other = Folder(L"Other");
    Document(L"a.doc", other, "old");
    CFolderCache cache;
    ASSERT_EQ(Run(JobOf(docs, files.Write(L"a.doc", "new"), L"Docs"), &cache).result.code, JOB_DONE);
    CJobRun elsewhere = Run(JobOf(other, files.Write(L"a.doc", "new"), L"Other"), &cache);
    // Docs now holds an a.doc with the bytes "new". Had its listing served for the other folder,
    // the job would have found a match there; instead it compared "old", of the same length, and
    // took the next number.
    EXPECT_EQ(elsewhere.title, L"a_1.doc");
    EXPECT_EQ(cache.listing.folderId, other);
    EXPECT_EQ(Listings(), 2u);
}

TEST_F(UploadJobTest, AListingOfManyPagesFindsTheHighestVariantByItsKey)
{
    // Eight documents at three to a page need three requests, 3 + 3 + 2, of which the last two
    // carry a start index.
    emulator.SetPageSize(3);
    struct CPageSizeRestore
    {
        CEmulator& emulator;
        // The destructor puts the page size back however the test is left, also when Run throws.
        ~CPageSizeRestore() { emulator.SetPageSize(100); }
    } restore{emulator};
    std::wstring folder = Folder(L"Docs");
    // The variants of report.doc here are the plain name, number 2 and number 4 in capitals. The 9
    // has another extension, and x and the doubled underscore are not numbers, so the upload
    // becomes 4 + 1 = 5. Number 4 is planted before number 2, so taking the last variant planted
    // would give a wrong title.
    for (const wchar_t* title : {L"a.doc", L"REPORT_4.DOC", L"notes.doc", L"report_x.doc", L"report.doc",
                                 L"report_9.txt", L"report_2.doc", L"report__7.doc"})
        Document(title, folder, "old");
    std::wstring path = files.Write(L"report.doc", "new");
    CFolderCache cache;
    CJobRun outcome = Run(token, folder, path, L"Docs", false, &cache);
    EXPECT_EQ(outcome.result.code, JOB_DONE);
    EXPECT_EQ(outcome.title, L"report_5.doc");
    // The eight that were read and the job's own upload.
    EXPECT_EQ(cache.listing.entries.size(), 9u);
    EXPECT_EQ(Count("start-index"), 2u); // its next pages
}

TEST_P(FolderCacheTest, AFailedJobDropsTheListingAndItsRetryListsAfresh)
{
    std::wstring folder = Folder(L"Docs");
    CFolderCache cache;
    ASSERT_EQ(Run(JobOf(folder, files.Write(L"a.doc", "a"), L"Docs"), &cache).result.code, JOB_DONE);
    ASSERT_TRUE(cache.listing.known);

    std::wstring path = files.Write(L"b.doc", "b");
    emulator.AddFault(service->failedUpload);
    CJobRun failed = Run(JobOf(folder, path, L"Docs"), &cache);
    EXPECT_EQ(failed.result.code, JOB_ERROR);
    // The failed job hands the cache back with its listing unknown and emptied, which makes the
    // next job ask the server again.
    EXPECT_FALSE(cache.listing.known);
    EXPECT_TRUE(cache.listing.entries.empty());

    // Meanwhile another client stored a copy: the retry sees it.
    Document(L"b.doc", folder, "b");
    // Cleared so that the one listing counted below is the retry's.
    emulator.ClearLog();
    CJobRun retried = Run(JobOf(folder, path, L"Docs"), &cache);
    EXPECT_EQ(retried.result.code, JOB_DONE);
    // The retry ends at the comparison, so it does not store a second b.doc beside the other
    // client's.
    EXPECT_EQ(retried.stage, STAGE_DUPLICATE_CHECK);
    EXPECT_EQ(Listings(), 1u);
}

TEST_F(UploadJobTest, AReplyThatIsNotAnEntryDropsTheListing)
{
    std::wstring folder = Folder(L"Docs");
    CFolderCache cache;
    // The upload succeeds, but its reply cannot be parsed, so there is no entry to add to the
    // listing. Dropping the listing keeps later jobs from working with one that lacks the new
    // document.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "contents"}, {"malformedXml", true}});
    CJobRun uploaded = Run(token, folder, files.Write(L"a.doc", "a"), L"Docs", false, &cache);
    EXPECT_EQ(uploaded.result.code, JOB_DONE);
    EXPECT_FALSE(cache.listing.known);

    CJobRun again = Run(token, folder, files.Write(L"a.doc", "a"), L"Docs", false, &cache);
    // The second job lists the folder again and finds the first one's upload, hence two listings
    // in all.
    EXPECT_EQ(again.stage, STAGE_DUPLICATE_CHECK);
    EXPECT_EQ(Listings(), 2u);
}

TEST_F(UploadJobTest, TheTreeIsReadOnceAndFindsTheFoldersTheRunCreated)
{
    Folder(L"Existing");
    CFolderCache cache;
    // The empty folder id makes the job resolve the remote path itself, creating Projects and then
    // Alpha within it.
    CJobRun first = Run(token, L"", files.Write(L"Projects\\Alpha\\a.doc", "a"), L"Projects\\Alpha", false, &cache);
    EXPECT_EQ(first.result.code, JOB_DONE);
    EXPECT_TRUE(TreeKnown(cache));
    // A sibling of a created folder: only it is created, without a folder-feed request.
    CJobRun second = Run(token, L"", files.Write(L"Projects\\Beta\\b.doc", "b"), L"projects\\Beta", false, &cache);
    EXPECT_EQ(second.result.code, JOB_DONE);
    // The created folder itself, and a folder that was there before.
    CJobRun third = Run(token, L"", files.Write(L"Projects\\Alpha\\c.doc", "c"), L"Projects\\alpha", false, &cache);
    // The path differs from the created folder's title in case alone, and must lead to the same
    // folder.
    EXPECT_EQ(third.folderId, first.folderId);
    EXPECT_EQ(third.stage, STAGE_UPLOADING);
    CJobRun fourth = Run(token, L"", files.Write(L"Existing\\d.doc", "d"), L"Existing", false, &cache);
    EXPECT_EQ(fourth.result.code, JOB_DONE);

    std::vector<std::string> requests = Requests();
    EXPECT_EQ(Count(FOLDER_FEED), 1u);
    // Compared as a whole, because Count would also take in the POSTs into folders, whose paths
    // begin with the same text.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST /feeds/default/private/full"), 1); // Projects
    EXPECT_EQ(Count("POST /feeds/default/private/full/folder%3A"), 6u); // Alpha, Beta, 4 uploads
    CJson state = emulator.State(EMULATOR_ACCOUNT);
    // Existing, Projects, Alpha and Beta. A lookup that minded case would have added a second
    // Projects or Alpha.
    EXPECT_EQ(state["folders"].Size(), 4u);
}

TEST_F(UploadJobTest, AFailedFolderResolutionDropsTheTree)
{
    CFolderCache cache;
    ASSERT_EQ(Run(token, L"", files.Write(L"A\\a.doc", "a"), L"A", false, &cache).result.code, JOB_DONE);
    ASSERT_TRUE(TreeKnown(cache));
    // The anchors limit the fault to the POST that creates a folder in the root; a POST into a
    // folder has a longer path.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "^/feeds/default/private/full$"}, {"status", 500}});
    CJobRun failed = Run(token, L"", files.Write(L"B\\b.doc", "b"), L"B", false, &cache);
    EXPECT_EQ(failed.result.code, JOB_ERROR);
    EXPECT_EQ(failed.stage, STAGE_FOLDERS);
    EXPECT_FALSE(TreeKnown(cache));
    // The folders go along with the known flag, so the retry builds the tree from a new read of
    // the feed.
    EXPECT_TRUE(TreeOf(cache).root.subfolders.empty());

    emulator.ClearLog();
    CJobRun retried = Run(token, L"", files.Write(L"B\\b.doc", "b"), L"B", false, &cache);
    EXPECT_EQ(retried.result.code, JOB_DONE);
    EXPECT_EQ(Count(FOLDER_FEED), 1u);
}
