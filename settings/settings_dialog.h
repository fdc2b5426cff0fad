// The settings dialog (resource 103): account, premium flag, mirror folders, what happens
// outside them, start with Windows. It works only on its record: the caller fills the
// record, runs DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETTINGS), owner,
// SettingsDialogProc, 0) and, only on IDOK, applies the record. Nothing is validated.
// The common controls' list-view class must be registered first (InitCommonControlsEx
// with ICC_LISTVIEW_CLASSES). Main thread only.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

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
    HWND hwndDialog = nullptr; // the open dialog; null once it has ended
    HWND hwndFolderList = nullptr;
};

// The one record of the process, built on first use.
CSettingsDialogData& GetSettingsDialogData();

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
// Asks for a folder with the shell's picker and inserts it (InsertMirrorFolder).
void AddMirrorFolder(CSettingsDialogData& data);
// Inserts a chosen folder after the list's selection mark, or at the end without one.
// A trailing backslash is dropped (a drive root "D:\" is kept as "D:"); an empty path adds
// nothing. Duplicates and nested folders are allowed.
void InsertMirrorFolder(CSettingsDialogData& data, std::wstring path);
// Removes the folder at the selection mark; nothing without one.
void DeleteMirrorFolder(CSettingsDialogData& data);
