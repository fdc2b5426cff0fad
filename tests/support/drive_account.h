// The emulator's test account signed in to the Drive side without a browser: a desktop
// client registered, the consent answered at once, and the redirect's code (read from the
// consent's Location, never followed) exchanged for tokens.
#pragma once

#include "protocol/drive/drive_request.h"
#include "tests/support/emulator_control.h"

inline constexpr wchar_t DRIVE_TEST_CLIENT_ID[] = L"paperlift-tests.apps.example.com";
inline constexpr wchar_t DRIVE_TEST_CLIENT_SECRET[] = L"tests-secret";

// The client and its refresh token for EMULATOR_ACCOUNT, with the access token the code's
// exchange gave; the emulator is every host. Throws std::runtime_error when the sign-in fails.
CDriveSignIn SignInToDrive(const CEmulator& emulator);
CDriveEndpoints EmulatorDriveEndpoints(const CEmulator& emulator);
// What the consent endpoint answers a browser that opens the sign-in address (the emulator
// answers at once): the status, and where it sends the browser (empty: nowhere). False when
// no reply came.
bool AskConsent(const std::wstring& signInUrl, CHttpSession& session, DWORD& status, std::wstring& location);
