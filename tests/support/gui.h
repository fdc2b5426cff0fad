// Driving real windows from a test: pumping the test thread's messages, answering modal
// dialogs and message boxes from a second thread, and building real drop handles.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

// Dispatches the calling thread's messages until done() or the time-out; true when done.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 30000);
void PumpFor(DWORD milliseconds);
// As PumpUntil, asking after every message: returns before the messages that come after the
// one that made it true.
bool PumpEachUntil(const std::function<bool()>& done, DWORD timeoutMs = 30000);

// The Windows path (Z:\...) of a file of the build, given by its Linux path.
std::wstring WindowsPath(const char* linuxPath);

// A visible top-level dialog window ("#32770") of this process with the caption, or null.
HWND FindDialog(const wchar_t* caption);

// Waits on a thread of its own for a dialog with the caption, then runs the action on it
// (from that thread, so the dialog's modal loop on the test thread handles what it sends).
class CDialogAnswer
{
public:
    CDialogAnswer(const wchar_t* caption, std::function<void(HWND dialog)> action, DWORD timeoutMs = 20000);
    ~CDialogAnswer();
    CDialogAnswer(const CDialogAnswer&) = delete;
    CDialogAnswer& operator=(const CDialogAnswer&) = delete;

    // Waits for the answer to have been given; false when no dialog appeared in time.
    bool Answered();
    std::wstring text; // a message box's text, read before answering

private:
    std::thread worker;
    bool answered = false;
};

// Presses a dialog's button as a click would.
void PressButton(HWND dialog, int id);

// The clipboard's Unicode text, opened for the window; empty when there is none.
std::wstring ClipboardText(HWND owner);

// A drop handle as the shell makes one for a drag of these paths.
HDROP MakeDropHandle(const std::vector<std::wstring>& paths);
