// The application's options and their persistent form under HKEY_CURRENT_USER.
// Used by the main thread only.
#pragma once

#include <string>
#include <vector>

inline constexpr wchar_t SETTINGS_KEY[] = L"Software\\Quenmoor";
// The service the files go to, stored as "Service" (REG_DWORD). Switches over it have no
// default, so that the compiler finds every place a new service must be handled.
enum ServiceKind
{
    SERVICE_DOCUMENTS_LIST = 0, // e-mail and password
    SERVICE_DRIVE = 1,          // a browser sign-in, the user's own desktop client
    SERVICE_WEBDAV = 2,         // a WebDAV server's folder, a user and a password or app password
};

struct CSettings
{
    int firstStart = 0;
    std::wstring googleUser;
    std::wstring password; // clear text in memory only; protected in the registry
    std::wstring authToken; // never stored
    int googlePremier = 0;
    std::wstring executable;
    int enableMirrorFolders = 0;
    int rootUpload = 0;
    int maxRetries = 0; // never stored
    int convertDocs = 0;
    int minimizeBalloonShowed = 0;
    std::vector<std::wstring> mirrorFolders;
    // Where the service lives, as stored ("name" or "name:port"); never written. Empty when
    // not set: the service's own host.
    std::wstring accountHost;
    std::wstring docsHost;
    // The main window as the user left it at the last exit: its normal rectangle on the
    // screen ("WindowRect", four 32-bit numbers) and the list's column widths
    // ("ColumnWidths", one 32-bit number each, as many as the list had columns). Empty when
    // nothing is remembered.
    std::vector<int> windowRect;
    std::vector<int> columnWidths;
    // The DPI of the window they were left in ("WindowDpi"); 0 when not stored.
    unsigned windowDpi = 0;
    // A stored value this program does not know reads as the Documents List service and is
    // left in the registry as it is, unless another service is chosen.
    ServiceKind service = SERVICE_DOCUMENTS_LIST;
    bool serviceUnknown = false;
    // The Drive account: the address it signed in as ("DriveUser"), the user's own desktop
    // client ("DriveClientId", and "DriveClientSecret" protected like the password) and the
    // sign-in's refresh token ("DriveRefreshToken", protected). Empty user and token: not
    // signed in; an address without a token: a sign-in that the service ended (expired).
    std::wstring driveUser;
    std::wstring driveClientId;
    std::wstring driveClientSecret;
    std::wstring driveRefreshToken;
    // The access token of the run's jobs and its end (GetTickCount64 time); never stored.
    std::wstring driveAccessToken;
    unsigned long long driveAccessTokenEnd = 0;
    // Where the Drive service lives ("DriveHost", "SignInHost", "TokenHost"), as stored;
    // never written. Empty when not set: the public service's hosts.
    std::wstring driveHost;
    std::wstring signInHost;
    std::wstring tokenHost;
    // The WebDAV server: the folder's address as the user gave it ("DavUrl"), the user name
    // ("DavUser") and the password or app password ("DavPassword", protected like the
    // password). No password: not signed in.
    std::wstring davUrl;
    std::wstring davUser;
    std::wstring davPassword;
    // When a file has changed since its copy was stored ("UpdateChangedFiles"): 0 keeps both,
    // the new one numbered; 1 updates the copy, whose history keeps the old version (Drive).
    int updateChangedFiles = 0;

    // Defaults first; a value that cannot be read keeps its default.
    void Load();
    // On settings confirmed: the account and its options.
    void SaveAccount() const;
    // At exit: the convert toggle, the first-start flag (always 0) and the balloon flag.
    void SaveFlags() const;
    // The list, then an empty value that ends it; longer old lists are left behind unread.
    void SaveMirrorFolders() const;
    // At exit: the window's rectangle and column widths.
    void SaveGeometry() const;
    // The service choice, the Drive client and what becomes of a changed file, on settings
    // confirmed.
    void SaveService() const;
    // After a sign-in: the address, the client and the refresh token; an empty address or
    // token is deleted (after a sign-out both, after an expired sign-in the token).
    void SaveDriveAccount() const;
    // The WebDAV server's values; an empty password is deleted.
    void SaveDavAccount() const;
};

CSettings& GetSettings();

// First start: an empty mirror-folder list becomes the user's Documents folder.
void SeedMirrorFolders();
