// The settings dialog (resource 103): account, premium flag, mirror folders, what happens
// outside them, start with Windows, and the service with its Drive account or its WebDAV
// server. It works only on its record, which RunSettingsDialog fills from the settings and,
// only on IDOK, applies to them. Nothing is validated. Signing in and out of the Drive
// account or the WebDAV server are the exception: they take effect at once, through the
// shell (the settings reach no service themselves), as does the WebDAV server's Test.
// The common controls' list-view class must be registered first (InitCommonControlsEx
// with ICC_LISTVIEW_CLASSES). Main thread only.
#pragma once

#include "settings/settings.h"

#include <windows.h>
#include <functional>
#include <string>
#include <vector>

// What the Drive account's buttons do; the shell gives them. Both run modally over owner,
// show their own messages and store their outcome in the settings at once.
struct CDriveAccountActions
{
    // True with the address signed in as; false (nothing stored) otherwise.
    std::function<bool(HWND owner, const std::wstring& clientId, const std::wstring& clientSecret,
                       std::wstring& user)>
        signIn;
    // Afterwards nobody is signed in.
    std::function<void(HWND owner)> signOut;
};

// What the WebDAV server's buttons do; the shell gives them. Each runs modally over owner
// and shows its own messages.
struct CDavAccountActions
{
    // Asks the server about the address and the account, and says what it found.
    std::function<void(HWND owner, const std::wstring& address, const std::wstring& user,
                       const std::wstring& password)>
        test;
    // The browser sign-in of a Nextcloud server: true with the user and the app password it
    // gave, which are stored at once with the address; false (nothing stored) otherwise.
    std::function<bool(HWND owner, const std::wstring& address, std::wstring& user, std::wstring& password)> signIn;
    // Ends the stored app password at the server as far as it can, and deletes it here.
    std::function<void(HWND owner)> signOut;
};

struct CSettingsDialogData
{
    std::wstring googleUser;
    std::wstring password;
    int googlePremier = 0;
    int enableMirrorFolders = 0;
    std::vector<std::wstring> mirrorFolders; // in list order
    int mirrorFoldersChanged = 0;            // set by Add and Delete; cleared when the dialog opens
    int startWithWindows = 0;
    int rootUpload = 0; // 1: upload outside the mirror folders to the top level
    ServiceKind service = SERVICE_DOCUMENTS_LIST;
    std::wstring driveClientId;
    std::wstring driveClientSecret;
    std::wstring driveUser; // shown: the address signed in as, empty when nobody is
    // The address's sign-in was ended by the service: shown with "Sign-in expired", and Sign in
    // is open again.
    bool driveSignInExpired = false;
    CDriveAccountActions driveActions;
    std::wstring davUrl;
    std::wstring davUser;
    std::wstring davPassword;
    bool davSignedIn = false; // a password is stored, which Sign out ends
    CDavAccountActions davActions;
    int updateChangedFiles = 0; // 1: a changed file updates its copy (Drive), 0: both kept
    // Why the dialog opened without being asked for; shown at its top when not empty.
    std::wstring reason;
    HWND hwndDialog = nullptr; // the open dialog; null once it has ended
    HWND hwndFolderList = nullptr;
};

// The one record of the process, built on first use.
CSettingsDialogData& GetSettingsDialogData();

// Runs the dialog modally over owner (loaded from owner's module) and returns IDOK or
// IDCANCEL. On IDOK the settings take the record and are saved: a changed address drops
// the token, the Run entry follows the start-with-Windows box when it changed, the mirror
// folders are saved only when edited, and the service choice and the Drive client are saved.
// reason: why the dialog opens by itself, shown at its top; empty when the user asked for it.
INT_PTR RunSettingsDialog(HWND owner, const std::wstring& reason = std::wstring());
// The record serves one dialog at a time: while a dialog is open this brings it to the
// front and returns true, and the caller must neither refill the record nor open another.
bool BringSettingsDialogForward();

// Works on GetSettingsDialogData(). Ends with IDOK (the record then holds the controls'
// values) or IDCANCEL (the controls were not read).
INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The steps of the procedure, on a dialog whose handle is in data.hwndDialog.
// Fills the controls; true when it put the focus into the password box (an address without
// a password), false when the dialog manager should focus the first control.
bool InitSettingsDialog(CSettingsDialogData& data);
void ReadSettingsDialog(CSettingsDialogData& data);
// Enables the controls of the chosen service: the e-mail and password for the Documents
// List, the client and Sign in for Drive without an account or with an expired one, Sign out
// with one, and the choice of what becomes of a changed file; the address, account, Test and
// Sign in for a WebDAV server and its Sign out with a stored password; and shows the address
// signed in to Drive as (with "Sign-in expired"), or "Not signed in".
void UpdateServiceControls(const CSettingsDialogData& data);
// The buttons: through data.driveActions, with the client as the edits hold it.
void SignInToDrive(CSettingsDialogData& data);
void SignOutOfDrive(CSettingsDialogData& data);
// The WebDAV buttons: through data.davActions, with the address and account as the edits
// hold them; a sign-in fills the user and password edits, a sign-out empties the password's.
void TestDavAccount(CSettingsDialogData& data);
void SignInToDav(CSettingsDialogData& data);
void SignOutOfDav(CSettingsDialogData& data);
// Asks for a folder with the shell's picker and inserts it (InsertMirrorFolder).
void AddMirrorFolder(CSettingsDialogData& data);
// Inserts a chosen folder after the list's selection mark, or at the end without one.
// A trailing backslash is dropped (a drive root "D:\" is kept as "D:"); an empty path adds
// nothing. Duplicates and nested folders are allowed.
void InsertMirrorFolder(CSettingsDialogData& data, std::wstring path);
// Removes the folder at the selection mark; nothing without one.
void DeleteMirrorFolder(CSettingsDialogData& data);
