// Where the Drive service lives, and the paths of its calls. Each host is "name" or
// "name:port"; the defaults are the public service's.
#pragma once

#include <string>

struct CDriveEndpoints
{
    std::wstring apiHost = L"www.googleapis.com";     // the API and its uploads
    std::wstring signInHost = L"accounts.google.com"; // the browser's consent page
    std::wstring tokenHost = L"oauth2.googleapis.com";
};

inline constexpr wchar_t DRIVE_FILES_PATH[] = L"drive/v3/files";
inline constexpr wchar_t DRIVE_ABOUT_PATH[] = L"drive/v3/about";
inline constexpr wchar_t DRIVE_UPLOAD_PATH[] = L"upload/drive/v3/files";
inline constexpr wchar_t SIGN_IN_PATH[] = L"o/oauth2/v2/auth";
inline constexpr wchar_t TOKEN_PATH[] = L"token";
inline constexpr wchar_t REVOKE_PATH[] = L"revoke";
