/*
 * Runs FindCopy against an emulated service and judges it by three results: its return value (the
 * check could be carried out), found (a copy with the same bytes exists) and title. The title is
 * empty when the local name can stand, the copy's own name when a numbered copy matches, and the
 * next free number when the name is taken by something else. Tests set up documents and faults
 * first, then call Check, which clears the job's leftovers, and last read the emulator's log. The
 * numbering tests run once for each service, the others on the plain fixture.
 */
#include "engine/copy_check.h"
#include "tests/engine/service_cases.h"
#include "util/text.h"

namespace
{
class DuplicateCheckTest : public UploadJobTest
{
protected:
    void SetUp() override
    {
        // The base comes first: the folder is created through the emulator, and clearing the log
        // last keeps these requests out of what a test counts.
        UploadJobTest::SetUp();
        folder = Folder(L"Docs");
        emulator.ClearLog();
    }
    // The check of the process's job, in the folder, with a listing of its own; the job as
    // StartJob leaves it, not stopped by an earlier test.
    bool Check(const std::wstring& name, const std::wstring& path, const std::wstring& folderId)
    {
        // The fixture's job is used again by each Check, also within one test. A stop event still
        // set, or a digest kept from another local file, would decide the next result.
        ResetEvent(job.stopEvent.Get());
        job.result = CJobResult();
        job.tokenRefused = false;
        job.digest = CLocalDigest();
        job.request = JobOf(folderId, path, L"");
        return FindCopy(job, name, found, title);
    }
    // The usual case: the folder made by SetUp, or the one a test has put in its place after a
    // Reset.
    bool Check(const std::wstring& name, const std::wstring& path) { return Check(name, path, folder); }

    std::wstring folder;
    bool found = false;
    // Starts with text so that a check which finds nothing to report must clear it;
    // NoCopyOfThatName expects it empty.
    std::wstring title = L"stale";
};

// The numbering of copies, the same for every service.
using CopyNumberingTest = CEachService<DuplicateCheckTest>;
INSTANTIATE_TEST_SUITE_P(EachService, CopyNumberingTest, testing::ValuesIn(SERVICE_CASES), ServiceName);
} // namespace

TEST_P(CopyNumberingTest, NoCopyOfThatName)
{
    // Near misses: one shares the stem, the other the extension. Both hold the local bytes, so a
    // match by content alone would show up as found.
    Document(L"report.txt", folder, "x");
    Document(L"other.doc", folder, "x");
    std::wstring path = files.Write(L"report.doc", "x");
    ASSERT_TRUE(Check(L"report.doc", path));
    EXPECT_FALSE(found);
    EXPECT_EQ(title, L"");
    EXPECT_EQ(Downloads(), 0u);
}

TEST_P(CopyNumberingTest, OnlyTheHighestNumberedVariantIsCompared)
{
    std::string bytes = TestBytes(4000, 1);
    // Both documents hold the local bytes, so found alone would not tell which was compared; the
    // title and the download count do. The variant also differs in case, which must not hide it.
    Document(L"report.doc", folder, bytes);
    Document(L"Report_2.DOC", folder, bytes);
    std::wstring path = files.Write(L"report.doc", bytes);
    ASSERT_TRUE(Check(L"report.doc", path));
    EXPECT_TRUE(found);
    EXPECT_EQ(title, L"Report_2.DOC");
    // What one comparison costs in downloads depends on the service, hence the factor.
    EXPECT_EQ(Downloads(), 1u * service->downloadsPerComparison);

    // Same length, other bytes: the highest number taken is 2, so the title becomes number 3,
    // spelled after the local name and not after Report_2.DOC.
    std::wstring changed = files.Write(L"changed\\report.doc", TestBytes(4000, 2));
    ASSERT_TRUE(Check(L"report.doc", changed));
    EXPECT_FALSE(found);
    EXPECT_EQ(title, L"report_3.doc");
}

TEST_P(CopyNumberingTest, TitlesThatAreNotVariants)
{
    // Zero, letters, digits followed by a letter and a doubled underscore do not make a copy
    // number. With report.doc itself absent too, the name is free and the title stays empty.
    for (const wchar_t* name : {L"report_0.doc", L"report_x.doc", L"report_2a.doc", L"report__2.doc"})
        Document(name, folder, "same");
    std::wstring path = files.Write(L"report.doc", "same");
    ASSERT_TRUE(Check(L"report.doc", path));
    EXPECT_FALSE(found);
    EXPECT_EQ(title, L"");
    EXPECT_EQ(Downloads(), 0u);
}

TEST_P(CopyNumberingTest, ConvertedCopiesAreNeverDownloaded)
{
    // The last argument marks the document as converted. Its content matches the local file, so
    // only that mark can keep it from being found; its name still counts as taken.
    Document(L"report.doc", folder, "same", true);
    std::wstring path = files.Write(L"report.doc", "same");
    ASSERT_TRUE(Check(L"report.doc", path));
    EXPECT_FALSE(found);
    EXPECT_EQ(title, L"report_1.doc");
    EXPECT_EQ(Downloads(), 0u);
}

TEST_P(CopyNumberingTest, ANameWithoutExtensionKeepsItsDot)
{
    Document(L"notes", folder, "old");
    std::wstring path = files.Write(L"notes", "new");
    ASSERT_TRUE(Check(L"notes", path));
    EXPECT_FALSE(found);
    // The number goes in front of the dot, and the dot is written even with nothing after it.
    EXPECT_EQ(title, L"notes_1.");
}

TEST_F(DuplicateCheckTest, SizeDecidesTogetherWithContent)
{
    std::string local = TestBytes(10000, 5);
    std::wstring path = files.Write(L"data.pdf", local);
    // Without an announced length the bytes alone must decide: the 6000 byte copy agrees up to its
    // end and the longer one through all 10000 local bytes, yet neither is the same file.
    struct Case
    {
        std::string serverCopy;
        CJson fault;
        bool identical;
    } cases[] = {
        {local, CJson(), true},
        {local.substr(0, 6000), CJson(), false},            // shorter: its length differs
        {local + "more", CJson(), false},                   // longer
        {local, CJson::Object{{"path", "/download/"}, {"noContentLength", true}}, true},
        {local.substr(0, 6000), CJson::Object{{"path", "/download/"}, {"noContentLength", true}}, false},
        {local + "more", CJson::Object{{"path", "/download/"}, {"noContentLength", true}}, false},
        {std::string(), CJson::Object{{"path", "/download/"}, {"noContentLength", true}}, false},
    };
    for (const Case& c : cases)
    {
        emulator.Reset();
        // The folder is made again after each Reset, and Check takes its new id from this member.
        folder = Folder(L"Docs");
        emulator.CreateDocument(EMULATOR_ACCOUNT, L"data.pdf", "pdf", Narrow(folder), "application/pdf", c.serverCopy);
        // A null fault stands for an undisturbed download.
        if (!c.fault.IsNull())
            emulator.AddFault(c.fault);
        ASSERT_TRUE(Check(L"data.pdf", path)) << c.fault.Serialize() << " " << c.serverCopy.size() << ": "
                                              << ToUtf8(job.result.message + L" " + job.result.detail);
        EXPECT_EQ(found, c.identical) << c.fault.Serialize() << " " << c.serverCopy.size();
        EXPECT_EQ(title, c.identical ? L"" : L"data_1.pdf");
    }

    // A copy that announces the local size but ends early was not read whole: neither the
    // same nor another copy, but a failed transfer.
    for (const std::string& cut : {local.substr(0, 6000), std::string()})
    {
        emulator.Reset();
        folder = Folder(L"Docs");
        emulator.CreateDocument(EMULATOR_ACCOUNT, L"data.pdf", "pdf", Narrow(folder), "application/pdf", cut);
        // The announced 10000 equals the local size, so the length gives no early verdict; only
        // 6000 bytes, or none, then arrive.
        emulator.AddFault(CJson::Object{{"path", "/download/"}, {"contentLength", 10000}});
        EXPECT_FALSE(Check(L"data.pdf", path)) << cut.size();
        EXPECT_FALSE(found);
        EXPECT_EQ(job.result.code, JOB_ERROR);
        EXPECT_EQ(job.result.message, L"The connection with the server has been terminated");
    }
}

TEST_F(DuplicateCheckTest, ADifferingCopyKeepsItsConnectionWhenLittleOfItIsLeft)
{
    // What a request after the check finds: the download's connection, read to its end, or a
    // new one after a download cut off.
    std::string local = TestBytes(200000, 6);
    std::wstring path = files.Write(L"data.pdf", local);
    std::string otherFirstByte = local;
    // Flips one bit of the first byte, so the difference is known at once with nearly all of the
    // 200000 bytes still to come.
    otherFirstByte[0] ^= 1;
    struct Case
    {
        const char* what;
        std::string serverCopy;
        bool kept;
    } cases[] = {
        {"a byte differs, 200 KB to come", otherFirstByte, true},
        {"another length, 300 KB", local + TestBytes(100000, 7), true},
        {"another length, 3 MiB", TestBytes(3 << 20, 8), false},
    };
    for (const Case& c : cases)
    {
        emulator.Reset();
        folder = Folder(L"Docs");
        emulator.CreateDocument(EMULATOR_ACCOUNT, L"data.pdf", "pdf", Narrow(folder), "application/pdf", c.serverCopy);
        // Leaves the log to the checks: entry 0 is the first listing, 1 the download and 2 the
        // listing of the second check.
        emulator.ClearLog();
        ASSERT_TRUE(Check(L"data.pdf", path)) << c.what;
        EXPECT_FALSE(found) << c.what;
        ASSERT_TRUE(Check(L"data.pdf", path)) << c.what; // lists again, on the session's next connection
        CJson log = emulator.Log();
        ASSERT_GE(log.Size(), 3u) << c.what;
        EXPECT_NE(log[1]["path"].AsString().find("/download/"), std::string::npos) << c.what;
        // Equal connection numbers mean the rest of the download was read and the connection used
        // again. That holds with up to 300000 bytes in the copy, and no longer with 3 MiB.
        EXPECT_EQ(log[2]["connection"].AsInt() == log[1]["connection"].AsInt(), c.kept) << c.what;
    }
}

TEST_F(DuplicateCheckTest, ACopyTheServiceWillNotHandOutIsNotComparable)
{
    Document(L"report.doc", folder, "same");
    std::wstring path = files.Write(L"report.doc", "same");
    // A 404 or 403 answers for this one copy, so the check succeeds and the name is numbered. A
    // 503 or a broken reply says nothing about the copy, so the check itself fails and gives no
    // title.
    struct Case
    {
        CJson fault;
        bool checked;
        const wchar_t* message;
    } cases[] = {
        {CJson::Object{{"path", "/download/"}, {"status", 404}, {"errorsDocument", false}}, true, L""},
        {CJson::Object{{"path", "/download/"}, {"status", 403}, {"code", "Denied"}, {"reason", "No access"}}, true,
         L""},
        {CJson::Object{{"path", "/download/"}, {"status", 503}, {"errorsDocument", false}}, false, L"HTTP 503"},
        {CJson::Object{{"path", "/download/"}, {"closeAfterReplyBytes", 2}}, false,
         L"The connection with the server has been terminated"},
    };
    for (const Case& c : cases)
    {
        emulator.AddFault(c.fault);
        EXPECT_EQ(Check(L"report.doc", path), c.checked) << c.fault.Serialize();
        EXPECT_FALSE(found);
        // The code is JOB_ERROR even where the check succeeds; the return value and the message
        // tell the cases apart.
        EXPECT_EQ(job.result.code, JOB_ERROR);
        EXPECT_EQ(job.result.message, c.message) << c.fault.Serialize();
        EXPECT_EQ(title, c.checked ? L"report_1.doc" : L"") << c.fault.Serialize();
    }
}

TEST_F(DuplicateCheckTest, ADocumentInSeveralFoldersIsFoundInEach)
{
    std::wstring other = Folder(L"Other");
    // One document with two parents, so that a check in either folder has to meet the same entry.
    emulator.Post("/documents", CJson::Object{{"account", CJson(std::wstring(EMULATOR_ACCOUNT))},
                                              {"title", "report.doc"},
                                              {"parents", CJson::Array{Narrow(folder), Narrow(other)}},
                                              {"contentBase64", "c2FtZQ=="}});
    std::wstring path = files.Write(L"report.doc", "same");
    for (const std::wstring& id : {folder, other})
    {
        ASSERT_TRUE(Check(L"report.doc", path, id));
        EXPECT_TRUE(found) << Narrow(id);
    }
}

TEST_F(DuplicateCheckTest, ALinkToAnotherHostGetsNoToken)
{
    CEmulator second("PAPERLIFT_TEST_SECOND_HOST", "PAPERLIFT_TEST_SECOND_CONTROL");
    second.Reset();
    Document(L"report.doc", folder, "same");
    std::wstring path = files.Write(L"report.doc", "same");
    // Makes the folder's listing point to the second emulator for the content, while the listing
    // itself still comes from the first.
    emulator.AddFault(CJson::Object{{"path", "contents"}, {"contentSrcHost", Narrow(second.Host())}});
    ASSERT_TRUE(Check(L"report.doc", path));
    // The other host refuses a request without a token: the copy cannot be compared.
    EXPECT_FALSE(found);
    EXPECT_EQ(title, L"report_1.doc");
    CJson log = second.Log();
    // The single request is the download, sent without the sign-in's header; it is not repeated
    // with one after the refusal.
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log[0]["path"].AsString().rfind("/download/", 0), 0u);
    EXPECT_FALSE(log[0]["headers"].Has("Authorization"));
    // Counts the first emulator's downloads: there is no falling back to the original host.
    EXPECT_EQ(Downloads(), 0u);
}
