// The WebDAV server's buttons of the settings dialog: Test asks the server about the folder
// and the account; Sign in with the browser takes an app password from a Nextcloud server
// through its Login Flow v2; Sign out ends the stored one at the server and here. Each runs
// off the window's thread behind a box with a Cancel button and tells its outcome in a
// message box over owner. Main thread only.
#pragma once

#include <windows.h>

#include <string>

// How long a sign-in waits for the browser: twenty minutes, the time a flow lasts at the
// server (an assumption: the manual names no limit). "SignInWaitSeconds" shortens it.
inline constexpr DWORD DAV_SIGN_IN_WAIT_SECONDS = 1200;
// The pause between two questions for the browser's answer.
inline constexpr DWORD DAV_SIGN_IN_POLL_MS = 2000;

// A PROPFIND with Depth 0 of the address with the account: what it found is shown (a
// folder, and whether the server keeps checksums; or the refusal, the missing folder, the
// unreachable server). Nothing is stored.
void RunDavTest(HWND owner, const std::wstring& address, const std::wstring& user, const std::wstring& password);
// The browser opened on the server's login page, the answer awaited. On success the address,
// the login name and the app password are stored at once and true is returned with the
// user and password; a refusal, the time-out or an unusable answer is shown, a cancel is
// not; nothing is stored then.
bool RunDavSignIn(HWND owner, const std::wstring& address, std::wstring& user, std::wstring& password);
// The stored app password ended at a Nextcloud server as far as it is reachable (Cancel
// gives up on it), then deleted here whatever the server said.
void RunDavSignOut(HWND owner);
