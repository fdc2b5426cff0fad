// Signing in to the Drive account through the user's browser and signing out again: the
// Drive account's buttons of the settings dialog. Both run off the window's thread behind
// a box with a Cancel button, tell the user what went wrong in a message box over owner,
// and store their outcome in the settings at once. Main thread only.
#pragma once

#include <windows.h>

#include <string>

// How long a sign-in waits for the browser's answer: five minutes. "SignInWaitSeconds"
// under the settings key, which the program never writes, shortens it (for tests); it is
// read at each sign-in.
inline constexpr DWORD SIGN_IN_WAIT_SECONDS = 300;

// The consent page opened in the browser, its answer received on the loopback interface,
// the code exchanged, the address read from the account. On success the address, the
// client and the refresh token are stored (the access tokens cached for the run dropped)
// and true is returned with the address. A refusal, a foreign answer, the time-out or a
// failed exchange is shown in a message box, a cancel is not; nothing is stored then.
bool RunDriveSignIn(HWND owner, const std::wstring& clientId, const std::wstring& clientSecret, std::wstring& user);
// Revokes the refresh token at the service as far as it is reachable (Cancel gives up on
// it), then deletes the address and the refresh token and drops the access token.
void RunDriveSignOut(HWND owner);
