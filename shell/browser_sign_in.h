// What the browser sign-ins of the services share: the user's browser, how long a sign-in
// waits for it, and the message box that tells what went wrong. Main thread, but for
// OpenInBrowser, which the sign-ins' workers call.
#pragma once

#include <windows.h>

#include <string>

// The user's browser, through the handler the shell has for the address's scheme.
bool OpenInBrowser(const std::wstring& url);
// limitSeconds, or less when "SignInWaitSeconds" under the settings key, which the program
// never writes, says so (for tests); read at each sign-in.
DWORD SignInWaitMs(DWORD limitSeconds);
void ShowProblem(HWND owner, const std::wstring& text);
