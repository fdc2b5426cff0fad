// A small modal box with a text and a Cancel button, shown while work that the user may
// give up runs on a thread of its own (the window's thread keeps its messages flowing).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Runs work on a new thread and shows the box (resource 104) over owner until work has
// returned. Cancel, Escape and the end of the box set cancelEvent; work is expected to
// return soon after. False, work not run, when the box or the thread could not be made.
bool RunWithWaitBox(HWND owner, const std::wstring& caption, const std::wstring& text, HANDLE cancelEvent,
                    const std::function<void()>& work);
