// demo-window COMMAND: what the demo script needs of the running program's main window,
// found by its class as every other process finds it.
//   rect             prints the window's screen rectangle as "LEFT TOP RIGHT BOTTOM"
//   exit             gives the Exit command, as the tray menu does, and waits for the process
//   settings         gives the Settings command (the dialog opens)
//   upload-button    presses Upload (Stop while a run goes on)
//   clear-list       presses Clear list (asks first while a run goes on)
//   balloon-click    clicks the tray's last balloon, as the user does (the window then
//                    selects the failed files)
//   add-menu         clicks the arrow of the Add button (its menu opens)
//   row-menu N       right-clicks the list's row N, 0 the first (the row's menu opens)
//   menu-rect        prints the rectangle of the window and its open menu together
//   close-menu       closes the open menu
//   settings-rect    prints the Settings dialog's rectangle
//   settings-cancel  closes the Settings dialog without changes
//   drive-sign-in    signs in to the Drive account as a user does: opens Settings, presses
//                    "Sign in...", waits for the browser's answer to show the address, presses
//                    OK, and prints the address (a message box instead goes to stderr)
// Exit status 0 on success, 1 when there is no such window or it did not end (exit).
#include "resources/resource.h"
#include "handoff/handoff_block.h"
#include "util/scoped.h"
#include "util/text.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>

namespace
{
constexpr DWORD EXIT_WAIT_MS = 10000;
constexpr DWORD SETTINGS_WAIT_MS = 10000;
constexpr DWORD SIGN_IN_WAIT_MS = 60000;

int PrintRect(HWND window)
{
    RECT rect = {};
    if (window == nullptr || !GetWindowRect(window, &rect))
        return 1;
    printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    return 0;
}

int Exit(HWND window)
{
    if (window == nullptr)
        return 0;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    CHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    // Posted: while an upload runs the program asks first, and that question must not block us.
    if (!process || !PostMessageW(window, WM_COMMAND, ID_EXIT, 0))
        return 1;
    return WaitForSingleObject(process.Get(), EXIT_WAIT_MS) == WAIT_OBJECT_0 ? 0 : 1;
}

HWND SettingsDialog()
{
    return FindWindowW(L"#32770", L"Settings");
}

// A click (or with right, a right-click) at the point of the window's client area.
int Click(HWND window, POINT at, bool right = false)
{
    LPARAM where = MAKELPARAM(at.x, at.y);
    UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
    WPARAM button = right ? MK_RBUTTON : MK_LBUTTON;
    return window != nullptr && PostMessageW(window, down, button, where) && PostMessageW(window, up, 0, where) ? 0 : 1;
}

// A rectangle the control writes where the message's pointer says (its first field may carry
// a request in), asked into the program's own memory, since the message carries a pointer.
bool RectOfProgram(HWND control, UINT message, WPARAM wParam, RECT& rect)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(control, &processId);
    CHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
    if (!process)
        return false;
    CRemoteMemory memory(
        {process.Get(), VirtualAllocEx(process.Get(), nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE)});
    return memory && WriteProcessMemory(process.Get(), memory.Get().address, &rect, sizeof(rect), nullptr) &&
           SendMessageW(control, message, wParam, reinterpret_cast<LPARAM>(memory.Get().address)) &&
           ReadProcessMemory(process.Get(), memory.Get().address, &rect, sizeof(rect), nullptr);
}

// The Add button's arrow, its last few pixels.
int ClickAddArrow(HWND window)
{
    HWND toolbar = FindWindowExW(window, nullptr, TOOLBARCLASSNAMEW, nullptr);
    RECT button = {};
    if (!RectOfProgram(toolbar, TB_GETRECT, ID_ADD_FILES, button))
        return 1;
    return Click(toolbar, {button.right - 4, (button.top + button.bottom) / 2});
}

// A right-click on the list's row (0 the first), where its file's name stands.
int RightClickRow(HWND window, int row)
{
    HWND list = FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr);
    RECT item = {LVIR_LABEL, 0, 0, 0};
    if (!RectOfProgram(list, LVM_GETITEMRECT, row, item))
        return 1;
    return Click(list, {item.left + 60, (item.top + item.bottom) / 2}, true);
}

HWND OpenMenu()
{
    for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
         menu = FindWindowExW(nullptr, menu, L"#32768", nullptr))
        if (IsWindowVisible(menu))
            return menu;
    return nullptr;
}

int PrintWindowAndMenuRect(HWND window)
{
    RECT frame = {}, menu = {}, both = {};
    HWND open = OpenMenu();
    if (window == nullptr || open == nullptr || !GetWindowRect(window, &frame) || !GetWindowRect(open, &menu))
        return 1;
    UnionRect(&both, &frame, &menu);
    printf("%ld %ld %ld %ld\n", both.left, both.top, both.right, both.bottom);
    return 0;
}

int Post(HWND window, int command)
{
    return window != nullptr && PostMessageW(window, WM_COMMAND, command, 0) ? 0 : 1;
}

// Polls until found() gives a window or the time is up.
HWND WaitForWindow(const std::function<HWND()>& found, DWORD timeoutMs)
{
    for (ULONGLONG end = GetTickCount64() + timeoutMs; GetTickCount64() < end; Sleep(100))
        if (HWND window = found())
            return window;
    return nullptr;
}

std::wstring TextOf(HWND dialog, int control)
{
    wchar_t text[512] = {};
    GetDlgItemTextW(dialog, control, text, 512);
    return text;
}

int DriveSignIn(HWND window)
{
    if (Post(window, ID_SETTINGS) != 0)
        return 1;
    // The dialog exists before its initialisation has filled the address in: an empty text
    // is neither signed in nor out yet.
    HWND dialog = WaitForWindow(
        [] {
            HWND found = SettingsDialog();
            return found != nullptr && !TextOf(found, IDC_DRIVE_USER).empty() ? found : nullptr;
        },
        SETTINGS_WAIT_MS);
    if (dialog == nullptr)
        return 1;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SIGN_IN, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_SIGN_IN)));
    HWND problem = nullptr;
    WaitForWindow(
        [&]() -> HWND {
            problem = FindWindowW(L"#32770", PRODUCT_TITLE);
            return problem != nullptr || TextOf(dialog, IDC_DRIVE_USER) != L"Not signed in" ? dialog : nullptr;
        },
        SIGN_IN_WAIT_MS);
    std::wstring user = TextOf(dialog, IDC_DRIVE_USER);
    if (problem != nullptr || user == L"Not signed in")
    {
        if (problem != nullptr)
        {
            fputs(ToUtf8(TextOf(problem, 0xFFFF) + L"\n").c_str(), stderr);
            PostMessageW(problem, WM_COMMAND, IDOK, 0);
        }
        Post(dialog, IDCANCEL);
        return 1;
    }
    Post(dialog, IDOK);
    puts(ToUtf8(user).c_str());
    return 0;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    HWND window = FindWindowW(MAIN_WINDOW_CLASS, nullptr);
    std::wstring command = argc >= 2 ? argv[1] : L"";
    if (command == L"rect")
        return PrintRect(window);
    if (command == L"exit")
        return Exit(window);
    if (command == L"settings")
        return Post(window, ID_SETTINGS);
    if (command == L"upload-button")
        return Post(window, ID_UPLOAD);
    if (command == L"clear-list")
        return Post(window, ID_CLEAR_LIST);
    if (command == L"balloon-click")
        return window != nullptr && PostMessageW(window, WM_APP_TRAYNOTIFY, IDR_TRAY_MENU, NIN_BALLOONUSERCLICK) ? 0 : 1;
    if (command == L"add-menu")
        return ClickAddArrow(window);
    if (command == L"row-menu" && argc == 3)
        return RightClickRow(window, _wtoi(argv[2]));
    if (command == L"menu-rect")
        return PrintWindowAndMenuRect(window);
    if (command == L"close-menu")
        return OpenMenu() != nullptr && PostMessageW(OpenMenu(), WM_KEYDOWN, VK_ESCAPE, 0) ? 0 : 1;
    if (command == L"settings-rect")
        return PrintRect(SettingsDialog());
    if (command == L"settings-cancel")
        return Post(SettingsDialog(), IDCANCEL);
    if (command == L"drive-sign-in")
        return DriveSignIn(window);
    fputs(ToUtf8(FormatText(L"usage: demo-window rect | exit | settings | upload-button | clear-list | "
                            L"balloon-click | add-menu | row-menu N | menu-rect | close-menu | settings-rect | "
                            L"settings-cancel | drive-sign-in\n"))
              .c_str(),
          stderr);
    return 2;
}
