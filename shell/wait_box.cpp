#include "shell/wait_box.h"

#include "resources/resource.h"
#include "util/scoped.h"

namespace
{
// Posted by the worker as its last act.
constexpr UINT WM_APP_WORK_DONE = WM_APP + 20;

struct CWaitBox
{
    const std::wstring& caption;
    const std::wstring& text;
    HANDLE cancelEvent;
    const std::function<void()>& work;
    HWND box = nullptr;
    CHandle thread;
};

DWORD WINAPI WorkThreadProc(void* parameter)
{
    auto* wait = static_cast<CWaitBox*>(parameter);
    wait->work();
    PostMessageW(wait->box, WM_APP_WORK_DONE, 0, 0);
    return 0;
}

INT_PTR CALLBACK WaitBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* wait = reinterpret_cast<CWaitBox*>(GetWindowLongPtrW(box, DWLP_USER));
    switch (message)
    {
    case WM_INITDIALOG:
        wait = reinterpret_cast<CWaitBox*>(lParam);
        SetWindowLongPtrW(box, DWLP_USER, lParam);
        wait->box = box;
        SetWindowTextW(box, wait->caption.c_str());
        SetDlgItemTextW(box, IDC_WAIT_TEXT, wait->text.c_str());
        wait->thread.Reset(CreateThread(nullptr, 0, WorkThreadProc, wait, 0, nullptr));
        if (!wait->thread)
            EndDialog(box, IDABORT);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
        {
            // The box stays until the work has noticed.
            SetEvent(wait->cancelEvent);
            EnableWindow(GetDlgItem(box, IDCANCEL), FALSE);
        }
        return TRUE;
    case WM_APP_WORK_DONE:
        EndDialog(box, IDOK);
        return TRUE;
    case WM_DESTROY:
        // Also when the owner goes first (the program ends): the work must not go on alone.
        if (wait != nullptr)
            SetEvent(wait->cancelEvent);
        return FALSE;
    default:
        return FALSE;
    }
}
} // namespace

bool RunWithWaitBox(HWND owner, const std::wstring& caption, const std::wstring& text, HANDLE cancelEvent,
                    const std::function<void()>& work)
{
    CWaitBox wait{caption, text, cancelEvent, work};
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_WAIT), owner, WaitBoxProc, reinterpret_cast<LPARAM>(&wait));
    if (!wait.thread)
        return false;
    // The worker's last act was its message, or the box ended under it and it was cancelled.
    WaitForSingleObject(wait.thread.Get(), INFINITE);
    return true;
}
