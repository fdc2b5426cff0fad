/*
 * Runs FindServerCopy against documents planted in the emulator and checks its return value, found
 * and title. A test plants copies in the folder, writes a local file and calls the fixture's
 * Check, which hands the same found and title members to the function on repeated calls. Because
 * title begins as "stale", an expected empty title proves that the call cleared it. The download
 * count from the emulator's log tells a verdict reached by name from one that needed the bytes.
 */
#include "engine/duplicate_check.h"
#include "tests/engine/job_fixture.h"

namespace
{
class DuplicateCheckTest : public UploadJobTest
{
protected:
    void SetUp() override
    {
        // The base SetUp has to come first, as it obtains the token; the log is cleared last so
        // that the counts leave out the preparation.
        UploadJobTest::SetUp();
        folder = Folder(L"Docs");
        emulator.ClearLog();
    }
    bool Check(const std::wstring& name, const std::wstring& path)
    {
        // A blank result and a fresh listing keep a second Check in the same test from seeing the
        // error or the documents of the first.
        service.result = CJobResult();
        CFolderListing listing;
        return FindServerCopy(service, token, name, folder, path, listing, found, title);
    }
    int Downloads()
    {
        int count = 0;
        for (const std::string& request : Requests())
            count += request.find("/download/") != std::string::npos ? 1 : 0;
        return count;
    }

    std::wstring folder;
    // Hides the base class's pointer of the same name. Inherited methods such as Folder and
    // Document still use their own pointer.
    CServiceJob service{endpoints};
    bool found = false;
    std::wstring title = L"stale";
};
} // namespace

TEST_F(DuplicateCheckTest, NoCopyOfThatName)
{
    // One shares just the stem and the other just the extension, so neither counts as a copy and
    // the title stays empty.
    Document(L"report.txt", folder, "x");
    Document(L"other.doc", folder, "x");
    std::wstring path = files.Write(L"report.doc", "x");
    ASSERT_TRUE(Check(L"report.doc", path));
    EXPECT_FALSE(found);
    EXPECT_EQ(title, L"");
    EXPECT_EQ(Downloads(), 0);
}

TEST_F(DuplicateCheckTest, OnlyTheHighestNumberedVariantIsCompared)
{
    std::string bytes = TestBytes(4000, 1);
    Document(L"report.doc", folder, bytes);
    Document(L"Report_2.DOC", folder, bytes);
    std::wstring path = files.Write(L"report.doc", bytes);
    ASSERT_TRUE(Check(L"report.doc", path));
    EXPECT_TRUE(found);
    EXPECT_EQ(title, L"Report_2.DOC");
    // Both copies hold the local bytes, so a single download shows that report.doc was passed over
    // for the higher number, which is recognized despite its different case.
    EXPECT_EQ(Downloads(), 1);

    std::wstring changed = files.Write(L"changed\\report.doc", TestBytes(4000, 2));
    ASSERT_TRUE(Check(L"report.doc", changed));
    EXPECT_FALSE(found);
    // With different bytes the next number is proposed, 2 + 1 = 3, in the local name's spelling
    // and not the server copy's.
    EXPECT_EQ(title, L"report_3.doc");
}

TEST_F(DuplicateCheckTest, TitlesThatAreNotVariants)
{
    // Zero, letters, digits followed by a letter, and a doubled underscore do not make a numbered
    // variant. All hold the local bytes, so one taken for a variant would show up in found or in
    // the downloads.
    for (const wchar_t* name : {L"report_0.doc", L"report_x.doc", L"report_2a.doc", L"report__2.doc"})
        Document(name, folder, "same");
    std::wstring path = files.Write(L"report.doc", "same");
    ASSERT_TRUE(Check(L"report.doc", path));
    EXPECT_FALSE(found);
    EXPECT_EQ(title, L"");
    EXPECT_EQ(Downloads(), 0);
}

TEST_F(DuplicateCheckTest, ConvertedCopiesAreNeverDownloaded)
{
    Document(L"report.doc", folder, "same", "document");
    std::wstring path = files.Write(L"report.doc", "same");
    ASSERT_TRUE(Check(L"report.doc", path));
    EXPECT_FALSE(found);
    // The converted copy still occupies the name, so the upload is numbered although no bytes were
    // compared.
    EXPECT_EQ(title, L"report_1.doc");
    EXPECT_EQ(Downloads(), 0);
}

TEST_F(DuplicateCheckTest, ANameWithoutExtensionKeepsItsDot)
{
    Document(L"notes", folder, "old");
    std::wstring path = files.Write(L"notes", "new");
    ASSERT_TRUE(Check(L"notes", path));
    EXPECT_FALSE(found);
    EXPECT_EQ(title, L"notes_1.");
}

TEST_F(DuplicateCheckTest, SizeDecidesTogetherWithContent)
{
    std::string local = TestBytes(10000, 5);
    std::wstring path = files.Write(L"data.pdf", local);
    // Without an announced length the bytes must decide: the 6000-byte copy is a prefix of the
    // 10000 local ones, and the 10004-byte copy begins with all of them, so the comparison must
    // notice either side ending first.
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
        // announces the local size but ends early
        {local.substr(0, 6000), CJson::Object{{"path", "/download/"}, {"contentLength", 10000}}, false},
        {std::string(), CJson::Object{{"path", "/download/"}, {"noContentLength", true}}, false},
    };
    for (const Case& c : cases)
    {
        emulator.Reset();
        // The emulator was just reset, so the folder is created again and its new id replaces the
        // one from SetUp.
        folder = Folder(L"Docs");
        emulator.CreateDocument(EMULATOR_ACCOUNT, L"data.pdf", "pdf", Narrow(folder), "application/pdf", c.serverCopy);
        if (!c.fault.IsNull())
            emulator.AddFault(c.fault);
        ASSERT_TRUE(Check(L"data.pdf", path)) << c.fault.Serialize() << " " << c.serverCopy.size();
        EXPECT_EQ(found, c.identical) << c.fault.Serialize() << " " << c.serverCopy.size();
        EXPECT_EQ(title, c.identical ? L"" : L"data_1.pdf");
    }
}

TEST_F(DuplicateCheckTest, ARefusedDownloadFailsTheCheck)
{
    Document(L"report.doc", folder, "same");
    std::wstring path = files.Write(L"report.doc", "same");
    emulator.AddFault(CJson::Object{{"path", "/download/"}, {"status", 404}, {"errorsDocument", false}});
    EXPECT_FALSE(Check(L"report.doc", path));
    EXPECT_EQ(service.result.code, JOB_ERROR);
    // A refusal without an error document is reported by its status; the one below, with a code
    // and a reason, gives these as message and detail.
    EXPECT_EQ(service.result.message, L"HTTP 404");

    emulator.AddFault(CJson::Object{{"path", "/download/"}, {"status", 403}, {"code", "Denied"}, {"reason", "No access"}});
    EXPECT_FALSE(Check(L"report.doc", path));
    EXPECT_EQ(service.result.message, L"Denied");
    EXPECT_EQ(service.result.detail, L"No access");
}
