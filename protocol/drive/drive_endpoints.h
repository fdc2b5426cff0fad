// Where the Drive service lives, and the paths of its calls. Each host is "name" or
// "name:port"; the defaults are the public service's.
#pragma once

#include <string>

inline constexpr wchar_t DRIVE_DEFAULT_API_HOST[] = L"www.googleapis.com";
inline constexpr wchar_t DRIVE_DEFAULT_SIGN_IN_HOST[] = L"accounts.google.com";
inline constexpr wchar_t DRIVE_DEFAULT_TOKEN_HOST[] = L"oauth2.googleapis.com";

struct CDriveEndpoints
{
    std::wstring apiHost = DRIVE_DEFAULT_API_HOST;         // the API and its uploads
    std::wstring signInHost = DRIVE_DEFAULT_SIGN_IN_HOST; // the browser's consent page
    std::wstring tokenHost = DRIVE_DEFAULT_TOKEN_HOST;
};

// The configured hosts ("DriveHost", "SignInHost" and "TokenHost" of the settings); an empty
// or malformed one stands for the public service's host.
CDriveEndpoints DriveEndpointsFor(const std::wstring& apiHost, const std::wstring& signInHost,
                                  const std::wstring& tokenHost);

inline constexpr wchar_t DRIVE_FILES_PATH[] = L"drive/v3/files";
inline constexpr wchar_t DRIVE_ABOUT_PATH[] = L"drive/v3/about";
inline constexpr wchar_t DRIVE_UPLOAD_PATH[] = L"upload/drive/v3/files";
inline constexpr wchar_t SIGN_IN_PATH[] = L"o/oauth2/v2/auth";
inline constexpr wchar_t TOKEN_PATH[] = L"token";
inline constexpr wchar_t REVOKE_PATH[] = L"revoke";
