// Another client changes the account while a run goes on: the run's listing and folders,
// read earlier, must not decide where a file goes or whether it is already there.
#include "tests/shell/window_fixture.h"

#include "util/text.h"

#include <algorithm>
#include <regex>

namespace
{
class ChangesElsewhereTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 1); // premium: copies stay comparable
        OpenWindow();
        window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED);
        folder = emulator.CreateFolder(EMULATOR_ACCOUNT, L"rep", "");
    }
    // A folder of that name in the account, and one with its files locally.
    std::string Folders(const std::wstring& name, const std::vector<std::wstring>& fileNames)
    {
        for (const std::wstring& file : fileNames)
            files.Write(name + L"\\" + file, ToUtf8(file));
        return emulator.CreateFolder(EMULATOR_ACCOUNT, name, "");
    }
    void TearDown() override
    {
        GetUploadJob().policy = CRetryPolicy();
        MainWindowTest::TearDown();
    }
    // The local folder dropped (its files go to the account's folder of its name, in name
    // order). The second file's first request of this method and path is held, and the
    // change made while it is.
    void RunWithChangeBeforeTheSecond(const char* method, const char* path, const std::function<void()>& change,
                                      const std::wstring& dropped = L"rep")
    {
        emulator.AddFault(CJson::Object{{"method", method}, {"path", path}, {"delay", 0}});
        emulator.AddFault(CJson::Object{{"method", method}, {"path", path}, {"delay", 1}});
        emulator.ClearLog();
        Drop({files.Path(dropped)});
        ASSERT_TRUE(PumpUntil([&] {
            int seen = 0;
            CJson log = emulator.Log();
            for (const CJson& request : log.AsArray())
                seen += request["method"].AsString() == method &&
                        std::regex_search(request["path"].AsString(), std::regex(path));
            return seen >= 2;
        }));
        change();
        ASSERT_TRUE(WaitForRunEnd());
    }
    // Titles of the account's documents in the folder of that id, in creation order.
    std::vector<std::wstring> TitlesIn(const std::string& parent)
    {
        std::vector<std::wstring> titles;
        CJson state = emulator.State(EMULATOR_ACCOUNT);
        for (const CJson& document : state["documents"].AsArray())
            for (const CJson& id : document["parents"].AsArray())
                if (id.AsString() == parent)
                    titles.push_back(document["title"].AsWide());
        return titles;
    }
    std::string FolderNamed(const std::wstring& title)
    {
        CJson state = emulator.State(EMULATOR_ACCOUNT);
        std::string found;
        for (const CJson& entry : state["folders"].AsArray())
            if (entry["title"].AsWide() == title)
                found = entry["id"].AsString();
        return found;
    }

    std::string folder;
};
} // namespace

TEST_F(ChangesElsewhereTest, AListingOlderThanItsLifetimeIsReadAgainBeforeItDecides)
{
    GetUploadJob().policy.readLifetimeMs = 0; // every earlier read counts as old
    emulator.CreateDocument(EMULATOR_ACCOUNT, L"r.doc", "file", folder, "application/msword", "old");
    std::string gone = emulator.CreateDocument(EMULATOR_ACCOUNT, L"gone.doc", "file", folder, "application/msword",
                                               "gone");
    files.Write(L"rep\\a.doc", "a");
    files.Write(L"rep\\gone.doc", "gone");
    files.Write(L"rep\\r.doc", "new");
    RunWithChangeBeforeTheSecond("GET", "-/folder$", [&] {
        // Another client stores r_1.doc and deletes gone.doc after a.doc went up.
        emulator.CreateDocument(EMULATOR_ACCOUNT, L"r_1.doc", "file", folder, "application/msword", "other");
        emulator.Post("/items/delete", CJson::Object{{"id", gone}});
    });
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* gone.doc Uploaded",
                                                         L"* r.doc Uploaded as \"r_2.doc\""}));
    std::vector<std::wstring> titles = TitlesIn(folder);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, std::vector<std::wstring>({L"a.doc", L"gone.doc", L"r.doc", L"r_1.doc", L"r_2.doc"}));
}

TEST_F(ChangesElsewhereTest, AFolderRenamedOrDeletedMeanwhileReceivesNothing)
{
    GetUploadJob().policy.readLifetimeMs = 0;
    for (const wchar_t* change : {L"renamed", L"deleted"})
    {
        SCOPED_TRACE(ToUtf8(change));
        Command(ID_CLEAR_LIST);
        std::string changed = Folders(change, {L"x.doc", L"y.doc"});
        RunWithChangeBeforeTheSecond(
            "GET", "-/folder$",
            [&] {
                if (std::wstring(change) == L"renamed")
                    emulator.Post("/items/change", CJson::Object{{"id", changed}, {"title", "elsewhere"}});
                else
                    emulator.Post("/items/delete", CJson::Object{{"id", changed}});
            },
            change);
        EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* x.doc Uploaded", L"* y.doc Uploaded"}));
        std::string made = FolderNamed(change);
        ASSERT_FALSE(made.empty());
        EXPECT_NE(made, changed) << "a new folder of the name holds the second file";
        EXPECT_EQ(TitlesIn(made), std::vector<std::wstring>({L"y.doc"}));
    }
}

TEST_F(ChangesElsewhereTest, AFolderOfTheRunsTreeThatIsGoneCostsOneAttempt)
{
    // Within the lifetime, the second file's job takes the folder from the run: its failure
    // drops the id and the tree at once, so the next attempt finds the folder gone.
    files.Write(L"rep\\x.doc", "x");
    files.Write(L"rep\\y.doc", "y");
    RunWithChangeBeforeTheSecond("POST", "contents\\?convert=false",
                                 [&] { emulator.Post("/items/delete", CJson::Object{{"id", folder}}); });
    std::vector<std::wstring> rows = RowSummaries();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], L"* y.doc 1) Uploaded");
    EXPECT_EQ(TitlesIn(FolderNamed(L"rep")), std::vector<std::wstring>({L"y.doc"}));
}
