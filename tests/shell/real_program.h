// Driving the real Paperlift.exe from a test: starting and ending it, running the companion,
// reading its list and its settings dialog from this process, and the scripted browser of
// the test prefix.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>

// Starts the real Paperlift.exe and waits for its main window (then settleMs more); the
// process and the window.
std::pair<HANDLE, HWND> StartPaperlift(DWORD settleMs);
// Ends an instance started by StartPaperlift with its Exit command.
void ExitPaperlift(std::pair<HANDLE, HWND> instance);
// Runs a program to its end, handling this thread's messages meanwhile; its exit code.
// With output given, what it writes to its standard output and error is collected there.
DWORD RunProgram(const std::wstring& program, const std::wstring& arguments, std::string* output = nullptr,
                 DWORD timeoutMs = 60000);

// The text of a cell of the upload list in the window of another process.
std::wstring RemoteCell(HWND running, int row, int column);
// The list's status column by file name.
std::map<std::wstring, std::wstring> RemoteStatuses(HWND running);

// How long the program waits for the browser, read at each sign-in ("SignInWaitSeconds").
void SetSignInWait(DWORD seconds);
// The program's Settings dialog, opened as the toolbar button opens it, once its
// initialisation has shown who is signed in (the window exists before that).
HWND OpenSettings(HWND running);
void Click(HWND dialog, int control);
// A control's text, or the window's own with control 0.
std::wstring TextOf(HWND window, int control = 0);
// The title or a control's text becoming the text; false when it did not in time.
bool WaitForText(HWND window, int control, const std::wstring& text);
// Whether the settings key holds the value (of any type).
bool Stored(const wchar_t* name);

// The prefix's browser (the handler of https addresses) is the scripted one between Install
// and Restore, which puts the prefix's own handler back.
class CScriptedBrowser
{
public:
    void Install();
    void Restore();

private:
    bool hadHandler = false;
    std::wstring oldHandler;
};
