// demo-window COMMAND: what the demo script needs of the running program's main window,
// found by its class as every other process finds it.
//   rect             prints the window's screen rectangle as "LEFT TOP RIGHT BOTTOM"
//   exit             gives the Exit command, as the tray menu does, and waits for the process
//   settings         gives the Settings command (the dialog opens)
//   settings-rect    prints the Settings dialog's rectangle
//   settings-cancel  closes the Settings dialog without changes
// Exit status 0 on success, 1 when there is no such window or it did not end (exit).
#include "resources/resource.h"
#include "shell/handoff_block.h"
#include "util/scoped.h"
#include "util/text.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace
{
constexpr DWORD EXIT_WAIT_MS = 10000;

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

int Post(HWND window, int command)
{
    return window != nullptr && PostMessageW(window, WM_COMMAND, command, 0) ? 0 : 1;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    HWND window = FindWindowW(MAIN_WINDOW_CLASS, nullptr);
    std::wstring command = argc == 2 ? argv[1] : L"";
    if (command == L"rect")
        return PrintRect(window);
    if (command == L"exit")
        return Exit(window);
    if (command == L"settings")
        return Post(window, ID_SETTINGS);
    if (command == L"settings-rect")
        return PrintRect(SettingsDialog());
    if (command == L"settings-cancel")
        return Post(SettingsDialog(), IDCANCEL);
    fputs(ToUtf8(FormatText(L"usage: demo-window rect | exit | settings | settings-rect | settings-cancel\n")).c_str(),
          stderr);
    return 2;
}
