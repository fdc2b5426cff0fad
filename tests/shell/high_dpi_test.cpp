// The real program on a screen of 144 DPI (150 %), run by with-screen-dpi.sh in a prefix of
// its own with nothing remembered.
#include "resources/resource.h"
#include "handoff/handoff_block.h"
#include "settings/settings.h"
#include "tests/support/dialog_layout.h"
#include "tests/support/gui.h"
#include "tests/support/test_registry.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Where the child starts in its parent's client area.
LONG TopIn(HWND parent, HWND child)
{
    RECT rect = {};
    GetWindowRect(child, &rect);
    POINT top = {rect.left, rect.top};
    ScreenToClient(parent, &top);
    return top.y;
}
} // namespace

namespace
{
// The real program started in this prefix; its process and its main window.
std::pair<HANDLE, HWND> StartProgram()
{
    std::wstring program = WindowsPath(PAPERLIFT_EXE);
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(process.hThread);
    HWND window = nullptr;
    PumpUntil([&] { return (window = FindWindowW(MAIN_WINDOW_CLASS, nullptr)) != nullptr; });
    PumpFor(300);
    return {process.hProcess, window};
}

void ExitProgram(std::pair<HANDLE, HWND> running)
{
    PostMessageW(running.second, WM_COMMAND, ID_EXIT, 0);
    EXPECT_EQ(WaitForSingleObject(running.first, 20000), WAIT_OBJECT_0);
    CloseHandle(running.first);
}

std::vector<int> ColumnWidths(HWND window)
{
    HWND list = FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr);
    std::vector<int> widths;
    for (int column = 0; column < 5; ++column)
        widths.push_back(static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0)));
    return widths;
}
} // namespace

TEST(HighDpiTest, TheWindowItsToolbarAndItsColumnsAreOneAndAHalfTimesTheirSize)
{
    // In the program's own pixels, not scaled down for a program unaware of the DPI.
    SetProcessDPIAware();
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 144) << "the prefix's screen is not at 144 DPI";
    ReleaseDC(nullptr, screen);

    std::wstring program = WindowsPath(PAPERLIFT_EXE);
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(process.hThread);
    HWND window = nullptr;
    PumpUntil([&] { return (window = FindWindowW(MAIN_WINDOW_CLASS, nullptr)) != nullptr; });
    ASSERT_NE(window, nullptr);
    PumpFor(300);
    HWND toolbar = FindWindowExW(window, nullptr, TOOLBARCLASSNAMEW, nullptr);
    HWND list = FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr);

    RECT rect = {};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 825);
    EXPECT_EQ(rect.bottom - rect.top, 450);
    EXPECT_EQ(TopIn(window, list), 42) << "the toolbar's band";
    std::vector<int> widths;
    for (int column = 0; column < 5; ++column)
        widths.push_back(static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0)));
    // File and Status fill what the other columns and a scroll bar leave: no horizontal one.
    EXPECT_EQ(widths, std::vector<int>({30, 45, 373, 113, 224}));
    RECT inside = {};
    GetClientRect(list, &inside);
    EXPECT_EQ(30 + 45 + 373 + 113 + 224 + GetSystemMetrics(SM_CXVSCROLL), inside.right);
    EXPECT_FALSE(GetWindowLongW(list, GWL_STYLE) & WS_HSCROLL);
    // The buttons hold the 23-pixel images.
    EXPECT_GE(HIWORD(SendMessageW(toolbar, TB_GETBUTTONSIZE, 0, 0)), 23 + 6);

    PostMessageW(window, WM_COMMAND, ID_EXIT, 0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(process.hProcess);
}

TEST(HighDpiTest, AWindowLeftAtAnotherDpiComesBackScaledAndNeverBelowItsLeastSize)
{
    SetProcessDPIAware();
    CUserKey settings(SETTINGS_KEY);
    struct Case
    {
        std::vector<int> rect;
        DWORD dpi;
        std::vector<int> columns;
        LONG width, height;
        std::vector<int> shownColumns;
    } cases[] = {
        // Left at 96 DPI: one and a half times the size, the columns too.
        {{100, 100, 650, 400}, 96, {20, 30, 250, 75, 150}, 825, 450, {30, 45, 375, 113, 225}},
        // Left at this DPI: as it was.
        {{100, 100, 925, 550}, 144, {30, 45, 300, 113, 260}, 825, 450, {30, 45, 300, 113, 260}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dpi);
        settings.PutValue(L"WindowRect", REG_BINARY, c.rect.data(), static_cast<DWORD>(c.rect.size() * sizeof(int)));
        settings.PutDword(L"WindowDpi", c.dpi);
        settings.PutValue(L"ColumnWidths", REG_BINARY, c.columns.data(),
                          static_cast<DWORD>(c.columns.size() * sizeof(int)));
        auto running = StartProgram();
        ASSERT_NE(running.second, nullptr);
        RECT rect = {};
        GetWindowRect(running.second, &rect);
        EXPECT_EQ(rect.right - rect.left, c.width);
        EXPECT_EQ(rect.bottom - rect.top, c.height);
        EXPECT_EQ(ColumnWidths(running.second), c.shownColumns);
        ExitProgram(running);
    }

    // A size below the least the toolbar and a few rows need grows to it.
    int tiny[] = {100, 100, 300, 160};
    settings.PutValue(L"WindowRect", REG_BINARY, tiny, sizeof(tiny));
    settings.PutDword(L"WindowDpi", 144);
    auto running = StartProgram();
    ASSERT_NE(running.second, nullptr);
    MINMAXINFO limits = {};
    SendMessageW(running.second, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT rect = {};
    GetWindowRect(running.second, &rect);
    EXPECT_GE(rect.right - rect.left, limits.ptMinTrackSize.x);
    EXPECT_GE(rect.bottom - rect.top, limits.ptMinTrackSize.y);
    EXPECT_GT(rect.right - rect.left, 200);
    ExitProgram(running);
    settings.Delete();
}

TEST(HighDpiTest, TheSettingsDialogReadsTopToBottomAndFitsTheScreen)
{
    SetProcessDPIAware();
    auto running = StartProgram();
    ASSERT_NE(running.second, nullptr);
    PostMessageW(running.second, WM_COMMAND, ID_SETTINGS, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (dialog = FindWindowW(L"#32770", L"Settings")) != nullptr; }));
    PumpFor(300);
    // Nothing chosen yet: the Documents List service, its boxes on, the others' off.
    EXPECT_EQ(TabOrder(dialog),
              std::vector<int>({IDC_SERVICE_DOCUMENTS_LIST, IDC_EMAIL, IDC_PASSWORD, IDC_PREMIER, IDC_ENABLE_MIRROR,
                                IDC_ADD_FOLDER, IDC_DELETE_FOLDER, IDC_MIRROR_LIST, IDC_RECREATE_FOLDERS,
                                IDC_START_WITH_WINDOWS, IDOK, IDCANCEL}));
    ExpectReadsTopToBottom(dialog);
    RECT frame = {}, work = {};
    GetWindowRect(dialog, &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    PumpUntil([&] { return !IsWindow(dialog); });
    ExitProgram(running);
}
