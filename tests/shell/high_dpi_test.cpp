// The real program on a screen of 144 DPI (150 %), run by with-screen-dpi.sh in a prefix of
// its own with nothing remembered.
#include "resources/resource.h"
#include "handoff/handoff_block.h"
#include "tests/support/gui.h"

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
    EXPECT_EQ(widths, std::vector<int>({30, 45, 375, 113, 225}));
    // The buttons hold the 23-pixel images.
    EXPECT_GE(HIWORD(SendMessageW(toolbar, TB_GETBUTTONSIZE, 0, 0)), 23 + 6);

    PostMessageW(window, WM_COMMAND, ID_EXIT, 0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(process.hProcess);
}
