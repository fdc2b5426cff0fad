// The tray icon and its menu follow the run: uploading, paused (and Resume), failed files not
// yet seen, and back to idle once the window is in front.
#include "tests/shell/window_fixture.h"

#include <gtest/gtest.h>

namespace
{
class TrayStateTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        OpenWindow();
    }
    // The tray menu's items as the window fits it to the run just before it is shown.
    std::vector<std::wstring> TrayMenu()
    {
        CMenu menu(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAY_MENU)));
        HMENU popup = GetSubMenu(menu.Get(), 0);
        window->tray.prepareMenu(popup);
        std::vector<std::wstring> texts;
        for (int item = 0; item < GetMenuItemCount(popup); ++item)
        {
            wchar_t text[64] = {};
            GetMenuStringW(popup, item, text, 64, MF_BYPOSITION);
            texts.push_back(text);
        }
        return texts;
    }
};

const std::vector<std::wstring> IDLE_MENU = {L"&Open Paperlift", L"Add &files...", L"Add f&older...", L"",
                                             L"&Settings...",     L"E&xit"};
} // namespace

TEST_F(TrayStateTest, PauseAndResumeFromTheTrayMenu)
{
    EXPECT_EQ(window->tray.State(), TRAY_IDLE);
    EXPECT_EQ(TrayMenu(), IDLE_MENU);
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 60}});
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b")});
    ASSERT_TRUE(WaitForRequest("POST /feeds"));
    EXPECT_EQ(window->tray.State(), TRAY_UPLOADING);
    std::vector<std::wstring> busy = TrayMenu();
    ASSERT_GE(busy.size(), 2u);
    EXPECT_EQ(busy[1], L"&Pause");

    Command(ID_PAUSE);
    EXPECT_FALSE(window->run.busy);
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 a.doc Stopped", L"2 b.doc "}));
    EXPECT_EQ(window->tray.State(), TRAY_PAUSED);
    EXPECT_EQ(TrayMenu()[1], L"&Resume");

    Command(ID_PAUSE); // Resume
    EXPECT_TRUE(window->run.busy);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* b.doc Uploaded"}));
    EXPECT_EQ(window->tray.State(), TRAY_IDLE);
    EXPECT_EQ(TrayMenu(), IDLE_MENU);
}

TEST_F(TrayStateTest, FailedFilesShowUntilTheWindowIsOpened)
{
    ShowWindow(window->hwnd, SW_HIDE);
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"status", 500}, {"count", 4}});
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(window->tray.State(), TRAY_FAILED);
    EXPECT_EQ(std::wstring(window->tray.Tip()), std::wstring(PRODUCT_TITLE) + L"\n1 file failed");

    // Open Paperlift, as the tray menu's default item: the failures are seen.
    Command(ID_OPEN_WINDOW);
    EXPECT_TRUE(IsWindowVisible(window->hwnd));
    EXPECT_EQ(window->tray.State(), TRAY_IDLE);
    // The failed file stays in the list, and the tip says so until it is retried or removed.
    EXPECT_EQ(std::wstring(window->tray.Tip()), std::wstring(PRODUCT_TITLE) + L"\n1 file failed");
    Command(ID_RETRY_FAILED);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(std::wstring(window->tray.Tip()), PRODUCT_TITLE);
}
