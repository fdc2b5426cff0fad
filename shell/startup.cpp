#include "shell/startup.h"

#include "engine/upload_job.h"
#include "settings/autostart.h"
#include "settings/registry.h"
#include "settings/retry_scales.h"
#include "settings/settings.h"
#include "shell/main_window.h"
#include "util/scoped.h"

#include <commctrl.h>
#include <ole2.h>

#include <cstdlib>
#include <cwchar>

namespace
{
// A second start brings the running instance forward and ends.
bool AnotherInstanceRuns()
{
    // Held until the process ends; never released or closed.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, INSTANCE_MUTEX_NAME);
    // The last error is read straight after CreateMutexW, before another call can change it. When
    // no mutex could be made, the program starts as if it were alone.
    if (mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    HWND running = FindWindowExW(nullptr, nullptr, MAIN_WINDOW_CLASS, nullptr);
    if (running != nullptr)
    {
        SetForegroundWindow(running);
        ShowWindow(running, SW_SHOW);
        // A minimised window is brought back too, not only shown on the taskbar.
        if (IsIconic(running))
            ShowWindow(running, SW_RESTORE);
    }
    // True even when no window was found: the mutex alone decides.
    return true;
}
} // namespace

CStartupInfo& GetStartupInfo()
{
    static CStartupInfo info;
    return info;
}

void InitStartupInfo(HINSTANCE instance, const wchar_t* commandLine)
{
    CStartupInfo& info = GetStartupInfo();
    info.instance = instance;
    info.commandLine = commandLine != nullptr ? commandLine : L"";

    const wchar_t* programPath = _wpgmptr;
    if (programPath != nullptr && *programPath != L'\0')
    {
        CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
        if (key)
            WriteRegString(key.Get(), L"Executable", programPath);
    }

    size_t length = info.commandLine.size();
    size_t switchLength = wcslen(AUTORUN_SWITCH);
    // The length is checked first because the unsigned subtraction would wrap around. With "a.txt
    // -autorun", 14 characters, the last 8 are compared from position 6; a trailing space makes it
    // false.
    info.autorun = length >= switchLength && info.commandLine.compare(length - switchLength, switchLength,
                                                                      AUTORUN_SWITCH) == 0;
}

void LoadConfiguration()
{
    GetSettings().Load();
    LoadRetryPolicy();
}

void LoadRetryPolicy()
{
    DWORD fileWaitPercent = 100, backoffPercent = 100;
    ReadRetryScales(fileWaitPercent, backoffPercent);
    GetUploadJob().policy = RetryPolicyFor(GetSettings().maxRetries, fileWaitPercent, backoffPercent);
}

int RunApplication(HINSTANCE instance, const wchar_t* commandLine, int showCommand)
{
    if (AnotherInstanceRuns())
        return 1;
    OleInitialize(nullptr);
    CScopeGuard oleUninitialize([] { OleUninitialize(); });
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    InitStartupInfo(instance, commandLine);
    LoadConfiguration();

    // Without a window nothing could end the message loop.
    if (!GetMainWindow().Create(instance, GetStartupInfo().autorun ? SW_HIDE : showCommand))
        return 1;
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
