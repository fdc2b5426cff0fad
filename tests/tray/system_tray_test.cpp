// The tray icon against the real shell of the Wine prefix, whose notification area is a
// small window of its own under Xvfb. The shell's answer to NIM_MODIFY tells whether it
// holds an icon.
#include "tray/system_tray.h"

#include "resources/resource.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Reads what the tray keeps; the fields are the tray's own business otherwise.
class CProbeTray : public CSystemTray
{
  public:
    // Returns a reference to the live structure, not a copy, so a test that keeps it sees what
    // later calls on the tray change.
    const NOTIFYICONDATAW& IconData() const { return iconData; }
    HWND HiddenWindow() const { return hwndHidden.Get(); }
};

// Filled by OwnerWindowProc on the thread that created the owner window, which is the test's own.
// SetUp and each menu case clear it, so that a command from before can't satisfy a later check.
std::vector<UINT> commandsReceived;

LRESULT CALLBACK OwnerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        commandsReceived.push_back(LOWORD(wParam));
    // WM_COMMAND falls through as well; the procedure only records it and leaves the handling to
    // the default.
    return DefWindowProcW(window, message, wParam, lParam);
}

// Empties this thread's queue without waiting. A command that the menu posts rather than sends
// reaches OwnerWindowProc only once it is dispatched here.
void DispatchPendingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// The probe leaves uFlags at 0, so the modify request names no field to change and the icon stays
// as it was. Window and id together identify the icon.
bool ShellHoldsIcon(HWND window, UINT id)
{
    NOTIFYICONDATAW probe = {};
    probe.cbSize = NOTIFYICONDATAW_V3_SIZE;
    probe.hWnd = window;
    probe.uID = id;
    return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

// Deletes the icon at the shell while the tray's own record still counts it as shown. A failed
// assertion here leaves this helper only; the calling test runs on.
void RemoveIconBehindTheTraysBack(HWND window, UINT id)
{
    NOTIFYICONDATAW icon = {};
    icon.cbSize = NOTIFYICONDATAW_V3_SIZE;
    icon.hWnd = window;
    icon.uID = id;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon));
}

// The visible pop-up menu window of the given thread, waiting up to about five seconds.
HWND WaitForMenuWindow(DWORD thread)
{
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        // Each search resumes after the window found last, so menus that belong to other threads
        // or are hidden are passed over instead of ending the search.
        for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
             menu = FindWindowExW(nullptr, menu, L"#32768", nullptr))
        {
            if (IsWindowVisible(menu) && GetWindowThreadProcessId(menu, nullptr) == thread)
                return menu;
        }
        Sleep(10);
    }
    return nullptr;
}

// Window class registration is shared by the suite, while owner and icon are set up anew for each
// test. The trays are locals of the test bodies, so they are gone before the fixture's owner
// window is, and can still remove an icon registered under it.
class SystemTrayTest : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = OwnerWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PaperliftTrayTestOwner";
        // A failed registration shows up in SetUp, where the owner window then can't be created.
        RegisterClassExW(&windowClass);
    }

    void SetUp() override
    {
        commandsReceived.clear();
        // Created without WS_VISIBLE, so the owner starts hidden and becomes visible only when
        // something shows it.
        owner.Reset(CreateWindowExW(0, L"PaperliftTrayTestOwner", L"Owner", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                    CW_USEDEFAULT, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_NE(owner.Get(), nullptr);
        // The icon comes from the test program's own module, so the resources must be linked into
        // it. LoadIconW hands out a shared icon, which is why nothing destroys it.
        icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PAPERLIFT_SMALL));
        ASSERT_NE(icon, nullptr);
    }

    bool CreateIcon(CProbeTray& tray, HWND ownerWindow)
    {
        return tray.CreateIcon(GetModuleHandleW(nullptr), ownerWindow, icon);
    }

    CWindowHandle owner;
    HICON icon = nullptr;
};

TEST_F(SystemTrayTest, AddsTheIconWithTheProductTitleAndRemovesItAtTheEnd)
{
    {
        // The inner block ends the tray's life before the last probe.
        CProbeTray tray;
        ASSERT_TRUE(CreateIcon(tray, owner.Get()));
        const NOTIFYICONDATAW& data = tray.IconData();
        EXPECT_EQ(std::wstring(data.szTip), PRODUCT_TITLE);
        EXPECT_EQ(data.hWnd, owner.Get());
        // The menu's resource id doubles as the icon id, and therefore comes back as wParam in the
        // callbacks.
        EXPECT_EQ(data.uID, static_cast<UINT>(IDR_TRAY_MENU));
        EXPECT_EQ(data.uCallbackMessage, WM_APP_TRAYNOTIFY);
        EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
        EXPECT_EQ(data.hIcon, icon);
        EXPECT_TRUE(ShellHoldsIcon(owner.Get(), IDR_TRAY_MENU));
    }
    // The owner window still exists here, so the icon is gone because the tray removed it, not
    // because its window died.
    EXPECT_FALSE(ShellHoldsIcon(owner.Get(), IDR_TRAY_MENU));
}

TEST_F(SystemTrayTest, WithoutAnOwnerTheHiddenWindowGetsTheCallbacks)
{
    CProbeTray tray;
    ASSERT_TRUE(CreateIcon(tray, nullptr));
    HWND hidden = tray.HiddenWindow();
    ASSERT_EQ(tray.IconData().hWnd, hidden);

    wchar_t className[64] = {};
    GetClassNameW(hidden, className, 64);
    EXPECT_EQ(std::wstring(className), L"TrayIconClass");
    EXPECT_FALSE(IsWindowVisible(hidden));
    // Wparam carries the icon id and lParam the mouse message. The answer is 1 for the tray's own
    // icon and 0 for another id.
    EXPECT_EQ(SendMessageW(hidden, WM_APP_TRAYNOTIFY, IDR_TRAY_MENU, WM_MOUSEMOVE), 1);
    EXPECT_EQ(SendMessageW(hidden, WM_APP_TRAYNOTIFY, IDR_TRAY_MENU + 1, WM_MOUSEMOVE), 0);
}

TEST_F(SystemTrayTest, MouseMessagesOnTheIcon)
{
    struct Case
    {
        WPARAM id;
        UINT mouse;
        LRESULT result;
        bool ownerShown;
    } cases[] = {
        {IDR_TRAY_MENU + 1, WM_LBUTTONUP, 0, false}, // another icon's callback
        {IDR_TRAY_MENU, WM_MOUSEMOVE, 1, false},       {IDR_TRAY_MENU, WM_LBUTTONDOWN, 1, false},
        {IDR_TRAY_MENU, WM_LBUTTONDBLCLK, 1, false},   {IDR_TRAY_MENU, WM_RBUTTONDOWN, 1, false},
        {IDR_TRAY_MENU, WM_LBUTTONUP, 1, true},        {IDR_TRAY_MENU, NIN_BALLOONUSERCLICK, 1, true},
        {IDR_TRAY_MENU, NIN_BALLOONTIMEOUT, 1, false},
    };
    CProbeTray tray;
    ASSERT_TRUE(CreateIcon(tray, owner.Get()));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "id " << c.id << ", mouse message 0x" << std::hex << c.mouse);
        // Hidden again for each case, or a window shown by an earlier one would pass for the
        // result of this one.
        ShowWindow(owner.Get(), SW_HIDE);
        EXPECT_EQ(tray.HandleIconMessage(c.id, MAKELPARAM(c.mouse, 0)), c.result);
        EXPECT_EQ(IsWindowVisible(owner.Get()) != FALSE, c.ownerShown);
    }
}

// The menu runs its own message loop inside HandleIconMessage, so a second thread has to find it,
// read it and press the keys.
TEST_F(SystemTrayTest, RightButtonReleaseOpensTheTrayMenuAndSendsTheChosenCommand)
{
    struct Case
    {
        int downKeys; // from no selection: the first press selects the first item
        UINT command;
    } cases[] = {{1, ID_OPEN_WINDOW}, {2, ID_PAUSE},    {3, ID_ADD_FILES},
                 {4, ID_ADD_FOLDER},  {5, ID_SETTINGS}, {6, ID_EXIT}};

    CProbeTray tray;
    ASSERT_TRUE(CreateIcon(tray, owner.Get()));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "command " << c.command);
        commandsReceived.clear();
        std::vector<std::wstring> texts;
        std::vector<UINT> ids;
        int defaultItem = 0;
        DWORD mainThread = GetCurrentThreadId();
        // Captures the locals by reference. They outlive the thread because it is joined within
        // the same round of the loop.
        std::thread user([&] {
            HWND menuWindow = WaitForMenuWindow(mainThread);
            // With no menu found the vectors stay empty, and the comparisons below report it.
            if (menuWindow == nullptr)
                return;
            HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
            for (int item = 0; item < GetMenuItemCount(menu); ++item)
            {
                wchar_t text[64] = {};
                GetMenuStringW(menu, item, text, 64, MF_BYPOSITION);
                texts.push_back(text);
                // A separator has an empty text and the id 0, which is what the fifth entry of the
                // expected lists stands for.
                ids.push_back(GetMenuItemID(menu, item));
            }
            // FALSE asks for the default item's command id rather than its position.
            defaultItem = static_cast<int>(GetMenuDefaultItem(menu, FALSE, 0));
            // Posted keys wait in the queue of the menu's thread and are taken in order, Return
            // last. Down skips the separator: five presses reach the item at index 5, Settings,
            // not the separator at index 4.
            for (int press = 0; press < c.downKeys; ++press)
                PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
        });
        LRESULT result = tray.HandleIconMessage(IDR_TRAY_MENU, MAKELPARAM(WM_RBUTTONUP, 0));
        // The thread writes texts, ids and defaultItem, so they may be read only after the join.
        user.join();
        DispatchPendingMessages();

        EXPECT_EQ(result, 1);
        // Without an owner that fits it to the run, the menu stands as the resource has it.
        EXPECT_EQ(texts, (std::vector<std::wstring>{L"&Open Paperlift", L"&Pause", L"Add &files...", L"Add f&older...",
                                                    L"", L"&Settings...", L"E&xit"}));
        EXPECT_EQ(ids,
                  (std::vector<UINT>{ID_OPEN_WINDOW, ID_PAUSE, ID_ADD_FILES, ID_ADD_FOLDER, 0, ID_SETTINGS, ID_EXIT}));
        EXPECT_EQ(defaultItem, ID_OPEN_WINDOW);
        // Comparing the whole vector also catches a command that arrives twice.
        EXPECT_EQ(commandsReceived, std::vector<UINT>{c.command});
    }
}

TEST_F(SystemTrayTest, BalloonsCarryTheProductTitleAndTenSeconds)
{
    struct Case
    {
        std::wstring text;
        DWORD flag;
    } cases[] = {
        {L"3 files queued", NIIF_INFO},
        {L"2 files could not be uploaded", NIIF_WARNING},
        {L"The upload failed", NIIF_ERROR},
        {std::wstring(300, L'x'), NIIF_INFO}, // longer than the balloon's field: cut, not overrun
    };
    CProbeTray tray;
    ASSERT_TRUE(CreateIcon(tray, owner.Get()));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << ", " << c.text.size() << " characters");
        // One tray serves all cases, so a shorter text also follows on from whatever the previous
        // balloon left in the structure.
        EXPECT_TRUE(tray.ShowInfoBalloon(c.text, c.flag));
        const NOTIFYICONDATAW& data = tray.IconData();
        EXPECT_EQ(std::wstring(data.szInfoTitle), PRODUCT_TITLE);
        EXPECT_EQ(data.uTimeout, 10000u);
        EXPECT_EQ(data.dwInfoFlags, c.flag);
        // Only NIF_INFO is set for a balloon, so the request leaves the icon, the tip and the
        // callback alone.
        EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_INFO));
        // The text is already cleared when the call returns, so a later add has no old balloon to
        // show again.
        EXPECT_EQ(data.szInfo[0], L'\0');
        EXPECT_EQ(std::wstring(data.szTip), PRODUCT_TITLE);
    }
}

TEST_F(SystemTrayTest, TaskbarCreatedAddsTheIconAgainWithoutTheOldBalloon)
{
    CProbeTray tray;
    ASSERT_TRUE(CreateIcon(tray, owner.Get()));
    ASSERT_TRUE(tray.ShowInfoBalloon(L"An old balloon", NIIF_INFO));
    // A restarted taskbar has forgotten every icon.
    RemoveIconBehindTheTraysBack(owner.Get(), IDR_TRAY_MENU);
    ASSERT_FALSE(ShellHoldsIcon(owner.Get(), IDR_TRAY_MENU));

    // RegisterWindowMessageW gives the same number for the same string throughout the session, so
    // the test obtains the message the shell broadcasts. It goes to the hidden window, which
    // exists even though the tray has an owner.
    EXPECT_EQ(SendMessageW(tray.HiddenWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0), 0);

    EXPECT_TRUE(ShellHoldsIcon(owner.Get(), IDR_TRAY_MENU));
    const NOTIFYICONDATAW& data = tray.IconData();
    // The balloon left uFlags at NIF_INFO alone; adding the icon again needs the three original
    // flags back.
    EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(data.szInfo[0], L'\0');
    EXPECT_EQ(std::wstring(data.szTip), PRODUCT_TITLE);

    // Still shown, so the next restart adds it again as well.
    RemoveIconBehindTheTraysBack(owner.Get(), IDR_TRAY_MENU);
    SendMessageW(tray.HiddenWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(ShellHoldsIcon(owner.Get(), IDR_TRAY_MENU));
}

TEST_F(SystemTrayTest, TaskbarCreatedAddsAnIconWhoseFirstAddFailed)
{
    {
        // The shell refuses the first add: here because it holds an icon of that window and
        // id already; at logon because the taskbar does not exist yet.
        NOTIFYICONDATAW squatter = {};
        squatter.cbSize = NOTIFYICONDATAW_V3_SIZE;
        squatter.hWnd = owner.Get();
        squatter.uID = IDR_TRAY_MENU;
        ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &squatter));
        CProbeTray tray;
        // The failed add must still leave the hidden window alive, since that is where the restart
        // message arrives.
        EXPECT_FALSE(CreateIcon(tray, owner.Get()));
        // Frees the window and id pair, so that the next add can succeed.
        RemoveIconBehindTheTraysBack(owner.Get(), IDR_TRAY_MENU);

        EXPECT_EQ(SendMessageW(tray.HiddenWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0), 0);
        EXPECT_TRUE(ShellHoldsIcon(owner.Get(), IDR_TRAY_MENU));
        EXPECT_EQ(std::wstring(tray.IconData().szTip), PRODUCT_TITLE);
    }
    EXPECT_FALSE(ShellHoldsIcon(owner.Get(), IDR_TRAY_MENU)); // removed at the end all the same
}
TEST_F(SystemTrayTest, EachStateShowsItsBadgeAtTheSmallIconSize)
{
    // The badge's colour just inside its outline on its middle row, lower right of the icon.
    struct Case
    {
        TrayState state;
        COLORREF badge;
    } cases[] = {{TRAY_UPLOADING, RGB(0x28, 0xA8, 0x3C)},
                 {TRAY_PAUSED, RGB(0xFF, 0xD2, 0x1E)},
                 {TRAY_FAILED, RGB(0xDC, 0x28, 0x28)},
                 {TRAY_IDLE, CLR_NONE}};
    CProbeTray tray;
    ASSERT_TRUE(CreateIcon(tray, owner.Get()));
    int size = GetSystemMetrics(SM_CXSMICON);
    // Width of the badge in pixels for icons of 16, 24 and, for other sizes, 32.
    int badge = size == 16 ? 9 : size == 24 ? 13 : 17;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "state " << c.state);
        // The idle case comes last, straight after the failed one, so a red badge that wasn't
        // taken away would be noticed.
        tray.SetState(c.state);
        EXPECT_EQ(tray.State(), c.state);
        EXPECT_TRUE(ShellHoldsIcon(owner.Get(), IDR_TRAY_MENU));
        ICONINFO info = {};
        // GetIconInfo creates two new bitmaps that the caller has to delete, hence the two holders
        // below.
        ASSERT_TRUE(GetIconInfo(tray.Icon(), &info));
        CGdiObject color(info.hbmColor), mask(info.hbmMask);
        BITMAP bitmap = {};
        GetObjectW(color.Get(), sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        CReleasedBy<HDC, DeleteDC> memory(CreateCompatibleDC(nullptr));
        HGDIOBJ old = SelectObject(memory.Get(), color.Get());
        // At size 16 the badge is 9 wide and covers columns and rows 7 to 15. The pixel is x = 16
        // - 9 + 1 = 8, one in from the left edge, and y = 16 - 4 - 1 = 11, the middle row.
        COLORREF pixel = GetPixel(memory.Get(), size - badge + 1, size - badge / 2 - 1);
        // The bitmap must be out of the device context before it is deleted.
        SelectObject(memory.Get(), old);
        if (c.badge == CLR_NONE)
            EXPECT_NE(pixel, RGB(0xDC, 0x28, 0x28)); // the idle icon has no badge
        else
            EXPECT_EQ(pixel, c.badge);
    }
}
} // namespace
