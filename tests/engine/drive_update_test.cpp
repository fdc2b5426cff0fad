// Drive jobs that update a changed file's copy instead of numbering a new one: the copy the
// check chooses gets the bytes as new content, its old content kept as a revision; a
// converted copy is never updated; the stored bytes are checked as after any upload.
#include "tests/engine/job_fixture.h"
#include "util/text.h"

namespace
{
class DriveUpdateTest : public DriveJobTest
{
  protected:
    // Runs one job into Docs with updating switched on. The cache is the caller's, so that
    // successive calls act as jobs of one run and later ones can build on what earlier ones
    // stored.
    CJobRun Update(const std::wstring& path, bool convert, CFolderCache& cache)
    {
        CJobRequest request = DriveRequest(path, L"Docs", convert);
        request.updateChanged = true;
        return Run(std::move(request), &cache);
    }
};
} // namespace

TEST_F(DriveUpdateTest, TheChosenCopyGetsTheNewBytesAndKeepsTheOldAsARevision)
{
    std::string docs = Add(L"Docs", "root");
    std::string differ = Add(L"differ.bin", docs, L"application/octet-stream", "old bytes");
    Add(L"report.bin", docs, L"application/octet-stream", "old report");
    // Counts as a copy of report.bin although its case differs, and its number 2 puts it ahead of
    // the unnumbered one.
    std::string numbered = Add(L"REPORT_2.bin", docs, L"application/octet-stream", "newer report");
    CFolderCache cache;
    // A converted copy, tagged with the bytes it was made from.
    ASSERT_EQ(Update(files.Write(L"Docs\\note.txt", "a note"), true, cache).result.code, JOB_DONE);
    // The order matters: the last case sends the first one's bytes again and expects the job to
    // end at the duplicate check, which it can do only after the first has stored them. An empty
    // title means the file kept its own name.
    struct Case
    {
        const wchar_t* name;
        std::string bytes;
        bool convert;
        int stage;
        const wchar_t* title;
        bool updated;
    } cases[] = {
        {L"differ.bin", "new bytes", false, STAGE_UPLOADING, L"", true},
        {L"report.bin", "newest report", false, STAGE_UPLOADING, L"REPORT_2.bin", true}, // the highest number
        {L"note.txt", "another note", true, STAGE_UPLOADING, L"note_1.txt", false},      // converted: numbered
        {L"differ.bin", "new bytes", false, STAGE_DUPLICATE_CHECK, L"", false}, // the run knows the new content
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8(c.name) + " " + c.bytes);
        CJobRun outcome = Update(files.Write(std::wstring(L"Docs\\") + c.name, c.bytes), c.convert, cache);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
        EXPECT_EQ(outcome.stage, c.stage);
        EXPECT_EQ(outcome.title, c.title);
        EXPECT_EQ(outcome.updated, c.updated);
    }
    // Looked at after all the cases, so the repeated differ.bin is covered as well: had it been
    // sent again, there would be a third revision and a second PATCH.
    struct Expected
    {
        const wchar_t* name;
        std::string id;
        std::string bytes;
    } updated[] = {{L"differ.bin", differ, "new bytes"}, {L"REPORT_2.bin", numbered, "newest report"}};
    for (const Expected& e : updated)
    {
        SCOPED_TRACE(ToUtf8(e.name));
        std::vector<CJson> stored = Stored(e.name);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["id"].AsString(), e.id);
        EXPECT_EQ(stored[0]["parents"][0].AsString(), docs);
        EXPECT_EQ(stored[0]["md5"].AsString(), Md5Hex(e.bytes));
        // The tag has to change together with the content; left as it was, it would describe bytes
        // the copy no longer holds.
        EXPECT_EQ(stored[0]["appProperties"]["paperliftMd5"].AsString(), Md5Hex(e.bytes));
        EXPECT_EQ(stored[0]["revisions"].AsInt(), 2);
        EXPECT_EQ(Count("PATCH /upload/drive/v3/files/" + e.id + "?uploadType=multipart"), 1u);
    }
    // The names a numbered copy would have got: 1 after the plain differ.bin, 3 after
    // REPORT_2.bin. Only the converted note gets a new number, and its first copy stays at one
    // revision.
    EXPECT_EQ(Stored(L"differ_1.bin").size(), 0u);
    EXPECT_EQ(Stored(L"report_3.bin").size(), 0u);
    ASSERT_EQ(Stored(L"note_1.txt").size(), 1u);
    EXPECT_EQ(Stored(L"note.txt")[0]["revisions"].AsInt(), 1);
}

TEST_F(DriveUpdateTest, NewContentTheServiceStoredWrongStaysInTheFilesHistoryAndTheRetryFollowsIt)
{
    std::string docs = Add(L"Docs", "root");
    std::string copy = Add(L"kept.bin", docs, L"application/octet-stream", "old bytes");
    std::wstring path = files.Write(L"Docs\\kept.bin", TestBytes(300000, 4));
    // The fault matches multipart uploads, the way a file of this size is sent, and spoils the
    // content of the update, not of a new file.
    emulator.AddFault(CJson::Object{{"path", "uploadType=multipart"}, {"storeDifferentBytes", true}});
    CFolderCache cache;
    CJobRun outcome = Update(path, false, cache);
    EXPECT_EQ(outcome.result.code, JOB_ERROR);
    EXPECT_EQ(outcome.result.message, L"The service stored different bytes");
    std::vector<CJson> stored = Stored(L"kept.bin");
    ASSERT_EQ(stored.size(), 1u);
    // A new copy with wrong bytes goes to the trash, but this file existed before the job. It
    // therefore stays, with the wrong bytes as its second revision.
    EXPECT_FALSE(stored[0]["trashed"].AsBool()) << "the file and its history are the user's";
    EXPECT_EQ(stored[0]["revisions"].AsInt(), 2);

    // The same cache is used on purpose: the failed update must not have left the file recorded
    // there as stored, or this job would stop at the duplicate check.
    outcome = Update(path, false, cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    EXPECT_TRUE(outcome.updated);
    stored = Stored(L"kept.bin");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["id"].AsString(), copy);
    EXPECT_EQ(stored[0]["md5"].AsString(), Md5Hex(TestBytes(300000, 4)));
    // The old bytes, the wrong ones and the right ones. The unchanged id shows that the retry
    // updated the same file again and did not number a new copy.
    EXPECT_EQ(stored[0]["revisions"].AsInt(), 3);
}
