// The row of a file that went up, or was there already, leads to the file's page at the
// service (Open online, a double-click, Enter; Copy link) and to its local folder (Show in
// folder), through the prefix's real browser handler, clipboard and Explorer.
#include "shell/row_places.h"
#include "tests/shell/real_program.h"
#include "tests/shell/window_fixture.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class UploadedRowsTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        browser.Install();
        OpenWindow();
    }
    void TearDown() override
    {
        browser.Restore();
        MainWindowTest::TearDown();
    }
    // The paths of the emulator's GET requests so far.
    std::vector<std::string> PagesAsked()
    {
        std::vector<std::string> paths;
        CJson log = emulator.Log();
        for (const CJson& request : log.AsArray())
            if (request["method"].AsString() == "GET")
                paths.push_back(request["path"].AsString());
        return paths;
    }
    bool PageAsked(const std::wstring& link)
    {
        std::string path = ToUtf8(link.substr(link.find(L'/', link.find(L"//") + 2)));
        return PumpUntil(
            [&] {
                std::vector<std::string> asked = PagesAsked();
                return std::find(asked.begin(), asked.end(), path) != asked.end();
            },
            30000);
    }
    CScriptedBrowser browser;
};

// The visible Explorer window of the folder, by the folder's name in its title.
HWND ExplorerWindowOf(const std::wstring& folderName)
{
    for (const wchar_t* cls : {L"ExplorerWClass", L"CabinetWClass"})
        for (HWND found = FindWindowExW(nullptr, nullptr, cls, nullptr); found != nullptr;
             found = FindWindowExW(nullptr, found, cls, nullptr))
            if (IsWindowVisible(found) && TextOf(found).find(folderName) != std::wstring::npos)
                return found;
    return nullptr;
}
} // namespace

TEST_F(UploadedRowsTest, AnUploadedAndAMatchedFileOpenTheirPageOnline)
{
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 1); // premium: the copy stays comparable
    OpenWindow();
    window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED);
    Drop({files.Write(L"a.doc", "a")});
    ASSERT_TRUE(WaitForRunEnd());
    const CQueueItem& uploaded = *window->queue.items[0];
    CJson stored = emulator.State(EMULATOR_ACCOUNT)["documents"][0];
    // The service's own page for the document, from the entry of the upload's reply.
    std::wstring link = uploaded.link;
    EXPECT_NE(link.find(L"/d/" + stored["id"].AsWide()), std::wstring::npos) << link;
    EXPECT_EQ(link.rfind(L"https://", 0), 0u);

    SelectRows({0});
    Command(ID_COPY_LINK);
    EXPECT_EQ(ClipboardText(window->hwnd), link);
    Command(ID_OPEN_ONLINE);
    EXPECT_TRUE(PageAsked(link));

    // The same file again is matched: its row leads to the copy's page, from the listing;
    // a double-click on it opens that page, and so does Enter.
    window->ClearList();
    Drop({files.Path(L"a.doc")});
    ASSERT_TRUE(WaitForRunEnd());
    ASSERT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc File matches server copy"}));
    EXPECT_EQ(window->queue.items[0]->link, link);
    SelectRows({0});
    for (UINT code : {static_cast<UINT>(NM_DBLCLK), static_cast<UINT>(NM_RETURN)})
    {
        emulator.ClearLog();
        NMITEMACTIVATE activate = {};
        activate.hdr = {window->list.hwndList, 0, code};
        activate.iItem = 0;
        SendMessageW(window->hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
        EXPECT_TRUE(PageAsked(link)) << code;
    }
}

TEST_F(UploadedRowsTest, ARowWithoutAPageOpensNothing)
{
    // A failed file has no page; a link that is not a web address is never handed to the shell.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"status", 403}, {"count", 4}});
    Drop({files.Write(L"a.doc", "a")});
    ASSERT_TRUE(WaitForRunEnd());
    ASSERT_EQ(window->queue.items[0]->status, ITEM_FAILED);
    SelectRows({0});
    emulator.ClearLog();
    Command(ID_OPEN_ONLINE);
    window->queue.items[0]->status = ITEM_DONE;
    window->queue.items[0]->link = L"C:\\Windows\\notepad.exe";
    Command(ID_OPEN_ONLINE);
    PumpFor(1000);
    EXPECT_TRUE(PagesAsked().empty());
    EXPECT_FALSE(OpenLink(L"file:///C:/Windows/notepad.exe"));
    EXPECT_FALSE(OpenLink(L"https://host/a b"));
}

TEST_F(UploadedRowsTest, ShowInFolderOpensTheFilesFolder)
{
    Drop({files.Write(L"Minutes\\a.doc", "a")});
    ASSERT_TRUE(WaitForRunEnd());
    SelectRows({0});
    Command(ID_SHOW_IN_FOLDER);
    HWND explorer = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return (explorer = ExplorerWindowOf(L"Minutes")) != nullptr; }, 30000));
    if (explorer != nullptr)
        PostMessageW(explorer, WM_CLOSE, 0, 0);
}
