/*
 * Lets a test drive real windows on its own thread. The pumping functions share one loop that
 * dispatches messages and asks a condition, while CDialogAnswer polls from a second thread for a
 * dialog, because a modal dialog keeps the test thread inside its own message loop. The remaining
 * helpers build or read what Windows passes between programs: drop handles and clipboard text.
 */
#include "tests/support/gui.h"

#include <shlobj.h>

#include <cstring>

namespace
{
// eachMessage: done is asked after every message, not once the queue is empty.
bool Pump(const std::function<bool()>& done, DWORD timeoutMs, bool eachMessage)
{
    DWORD start = GetTickCount();
    for (;;)
    {
        MSG message;
        while (!(eachMessage && done()) && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            // WM_QUIT is dropped, so a window that posts it on closing does not end the test's
            // pumping.
            if (message.message == WM_QUIT)
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Asked again even when it has just ended the inner loop, so the condition must stay true
        // and bear repeated calls.
        if (done())
            return true;
        // Unsigned subtraction keeps the elapsed time right even when the tick count wraps round
        // to 0.
        if (GetTickCount() - start > timeoutMs)
            return false;
        // Wakes for new input or after 20 ms, so a condition that changes without a message is
        // still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}
} // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    return Pump(done, timeoutMs, false);
}

bool PumpEachUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    return Pump(done, timeoutMs, true);
}

void PumpFor(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    // The extra second lets the condition, not the time-out, end the wait.
    PumpUntil([&] { return GetTickCount() - start >= milliseconds; }, milliseconds + 1000);
}

std::wstring WindowsPath(const char* linuxPath)
{
    std::wstring path = L"Z:";
    for (const char* c = linuxPath; *c != '\0'; ++c)
        path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path;
}

namespace
{
struct CDialogSearch
{
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<CDialogSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[64] = {}, caption[256] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, caption, 256);
    if (process == GetCurrentProcessId() && wcscmp(className, L"#32770") == 0 && wcscmp(caption, search.caption) == 0 &&
        IsWindowVisible(window))
    {
        search.found = window;
        // Stops the enumeration, so the first match is the one kept.
        return FALSE;
    }
    return TRUE;
}
} // namespace

HWND FindDialog(const wchar_t* caption)
{
    CDialogSearch search = {caption, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

CDialogAnswer::CDialogAnswer(const wchar_t* caption, std::function<void(HWND)> action, DWORD timeoutMs)
{
    // The thread works on its own copy, as the caller's caption may be gone before the dialog
    // appears.
    std::wstring wanted = caption;
    worker = std::thread([this, wanted, action, timeoutMs] {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < timeoutMs)
        {
            if (HWND dialog = FindDialog(wanted.c_str()))
            {
                // A message box's text is its static control 0xFFFF.
                wchar_t buffer[1024] = {};
                GetDlgItemTextW(dialog, 0xFFFF, buffer, 1024);
                text = buffer;
                action(dialog);
                answered = true;
                return;
            }
            Sleep(20);
        }
    });
}

CDialogAnswer::~CDialogAnswer()
{
    // Destroying a thread that is still joinable would terminate the process. The wait lasts until
    // the action has returned or the time-out has passed.
    if (worker.joinable())
        worker.join();
}

bool CDialogAnswer::Answered()
{
    // Joining first makes text and answered safe to read from this thread. It dispatches no
    // messages meanwhile, so call it after the dialog has closed.
    if (worker.joinable())
        worker.join();
    return answered;
}

void PressButton(HWND dialog, int id)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

HDROP MakeDropHandle(const std::vector<std::wstring>& paths)
{
    // Each path takes its length plus a terminator, and the list one more: paths of 5 and 7
    // characters need 1 + 6 + 8 = 15.
    size_t characters = 1;
    for (const std::wstring& path : paths)
        characters += path.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset from the start of the block to the names, which follow the header directly.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(drop + 1);
    for (const std::wstring& path : paths)
    {
        memcpy(text, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        text += path.size() + 1;
    }
    *text = L'\0';
    GlobalUnlock(memory);
    // Ownership passes to the caller; the block is not freed here.
    return static_cast<HDROP>(memory);
}

std::wstring ClipboardText(HWND owner)
{
    std::wstring text;
    if (!OpenClipboard(owner))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT))
    {
        // The data stays the clipboard's property, so it is copied before closing and never freed.
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}
