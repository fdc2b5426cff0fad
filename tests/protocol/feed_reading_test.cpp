#include "protocol/documents_list/feeds.h"
#include "tests/support/service_fixture.h"

#include <thread>

namespace
{
class FeedReadingTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because LoginToken talks to the service. That login
        // also shows up in the emulator's log and has to be allowed for when requests are counted.
        ServiceTest::SetUp();
        token = LoginToken();
    }

    // Returns the new folder's id, which can be passed on as the parent of another item. An empty
    // parent puts the folder at the top level.
    std::string Folder(const wchar_t* title, const std::string& parent = "")
    {
        return emulator.CreateFolder(EMULATOR_ACCOUNT, title, parent);
    }
    std::string Document(const wchar_t* title, const std::string& parent, const std::string& kind = "file")
    {
        return emulator.CreateDocument(EMULATOR_ACCOUNT, title, kind, parent, "application/msword", "bytes");
    }

    std::wstring token;
    CDocumentsJob job{endpoints};
};

std::vector<std::wstring> Titles(const std::vector<CFeedEntry>& entries)
{
    std::vector<std::wstring> titles;
    for (const CFeedEntry& entry : entries)
        titles.push_back(entry.title);
    return titles;
}
} // namespace

TEST_F(FeedReadingTest, AllFoldersOverSeveralPages)
{
    std::string docs = Folder(L"Docs");
    std::string work = Folder(L"Work", docs);
    Folder(L"2010", work);
    Folder(L"Photos");
    Folder(L"R\u00e9sum\u00e9s \u65e5\u672c", docs);

    std::vector<CFolderRecord> records;
    ASSERT_TRUE(FetchFolderList(job, token, records));
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].title, L"Docs");
    // Ids come from the emulator as narrow strings and are widened character by character, which
    // holds for ASCII ids.
    EXPECT_EQ(records[0].id, std::wstring(docs.begin(), docs.end()));
    EXPECT_TRUE(records[0].parentId.empty());
    EXPECT_EQ(records[1].parentId, std::wstring(docs.begin(), docs.end()));
    EXPECT_EQ(records[2].parentId, std::wstring(work.begin(), work.end()));
    EXPECT_EQ(records[4].title, L"R\u00e9sum\u00e9s \u65e5\u672c");
    // Five folders at two a page make pages of 2, 2 and 1. The exact count also shows that no page
    // was asked for twice.
    EXPECT_EQ(emulator.Log().Size(), 1u + 3u); // the login and three pages of two
}

TEST_F(FeedReadingTest, ContentsOfAFolderAndOfTheTopLevel)
{
    std::string docs = Folder(L"Docs");
    Document(L"a.doc", docs);
    Folder(L"Sub", docs);
    Document(L"b.pdf", docs, "pdf");
    Document(L"c.doc", docs, "document");
    Document(L"d.doc", docs);
    Document(L"top.doc", "");

    // Starts with one blank entry, which must be gone after the call: the list is replaced, not
    // added to. The second call reuses the same vector for the same reason.
    std::vector<CFeedEntry> entries = {CFeedEntry()};
    ASSERT_TRUE(ListFolderContents(job, token, std::wstring(docs.begin(), docs.end()), entries));
    // The folder holds five items, but Sub is a folder and is left out. The order is the same as
    // the order of creation, across the page breaks.
    EXPECT_EQ(Titles(entries), std::vector<std::wstring>({L"a.doc", L"b.pdf", L"c.doc", L"d.doc"}));
    EXPECT_EQ(entries[1].kind, L"pdf");
    EXPECT_EQ(entries[2].kind, L"document");
    EXPECT_NE(entries[0].contentSrc.find(L"https://" + emulator.Host() + L"/"), std::wstring::npos);

    ASSERT_TRUE(ListFolderContents(job, token, L"", entries));
    EXPECT_EQ(Titles(entries), std::vector<std::wstring>({L"top.doc"}));
}

TEST_F(FeedReadingTest, NextLinksElsewhere)
{
    for (const wchar_t* title : {L"A", L"B", L"C"})
        Folder(title);
    std::string docs = Folder(L"Docs");
    for (const wchar_t* title : {L"1.doc", L"2.doc", L"3.doc"})
        Document(title, docs);
    std::wstring docsId(docs.begin(), docs.end());

    // Another host: the folder feed refuses it, the contents feed follows it on the documents host.
    emulator.AddFault(CJson::Object{{"path", "-/folder"}, {"nextLinkHost", "elsewhere.example:1"}});
    std::vector<CFolderRecord> records;
    EXPECT_FALSE(FetchFolderList(job, token, records));
    EXPECT_EQ(job.result.message, L"Error parsing server reply");
    EXPECT_EQ(job.result.code, JOB_ERROR);

    emulator.AddFault(CJson::Object{{"path", "contents"}, {"nextLinkHost", "elsewhere.example:1"}});
    std::vector<CFeedEntry> entries;
    CDocumentsJob contents{endpoints};
    EXPECT_TRUE(ListFolderContents(contents, token, docsId, entries));
    EXPECT_EQ(entries.size(), 3u);

    // Plain HTTP: both refuse it.
    for (const char* path : {"-/folder", "contents"})
        emulator.AddFault(CJson::Object{{"path", path}, {"nextLinkScheme", "http"}});
    CDocumentsJob plain{endpoints};
    records.clear();
    EXPECT_FALSE(FetchFolderList(plain, token, records));
    EXPECT_EQ(plain.result.message, L"Error parsing server reply");
    CDocumentsJob plainContents{endpoints};
    EXPECT_FALSE(ListFolderContents(plainContents, token, docsId, entries));
    EXPECT_EQ(plainContents.result.message, L"Error parsing server reply");
}

TEST_F(FeedReadingTest, RepliesThatAreNotFeeds)
{
    Folder(L"A");
    struct Case
    {
        CJson fault;
        const wchar_t* message;
        const wchar_t* detail;
    } cases[] = {
        {CJson::Object{{"path", "-/folder"}, {"malformedXml", true}}, L"Error parsing server reply", L""},
        {CJson::Object{{"path", "-/folder"}, {"wrongRoot", true}}, L"Error parsing server reply", L""},
        {CJson::Object{{"path", "-/folder"}, {"truncate", 40}}, L"Error parsing server reply", L""},
        {CJson::Object{{"path", "-/folder"}, {"status", 500}, {"errorsDocument", false}}, L"HTTP 500", L""},
        {CJson::Object{{"path", "-/folder"}, {"status", 503}, {"code", "ServiceUnavailable"}, {"reason", "Try later"}},
         L"ServiceUnavailable", L"Try later"},
    };
    for (const Case& c : cases)
    {
        emulator.AddFault(c.fault);
        CDocumentsJob failing{endpoints};
        std::vector<CFolderRecord> records;
        EXPECT_FALSE(FetchFolderList(failing, token, records)) << c.fault.Serialize();
        EXPECT_EQ(failing.result.code, JOB_ERROR);
        EXPECT_EQ(failing.result.message, c.message) << c.fault.Serialize();
        EXPECT_EQ(failing.result.detail, c.detail) << c.fault.Serialize();
    }
}

TEST_F(FeedReadingTest, AStopDuringAPageEndsTheFetch)
{
    emulator.AddFault(CJson::Object{{"path", "contents"}, {"delay", 30}});
    // The stop comes from a second thread because the fetch blocks this one. It captures by
    // reference, so it must be joined before the test returns.
    std::thread stopper([&] {
        Sleep(300);
        SetEvent(job.stopEvent.Get());
    });
    std::vector<CFeedEntry> entries;
    // An EXPECT and not an ASSERT: an ASSERT would return at once on failure, and destroying a
    // thread that has not been joined ends the whole process.
    EXPECT_FALSE(ListFolderContents(job, token, L"", entries));
    stopper.join();
    EXPECT_EQ(job.result.code, JOB_STOPPED);
}
