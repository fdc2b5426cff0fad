// The numbers that the resource script and the windows share: resource ids, dialog control
// ids, command ids and the application's window messages. Plain macros for the ids, because
// the resource compiler reads this file too.
#pragma once

// Icons: the application icon (16, 32, 48 px) and the small one (caption, the idle tray), and
// the tray's for a run going on, paused or waiting, and files failed (16, 24, 32 px each).
#define IDI_PAPERLIFT 107
#define IDI_PAPERLIFT_SMALL 108
#define IDI_TRAY_UPLOADING 109
#define IDI_TRAY_PAUSED 110
#define IDI_TRAY_FAILED 111

// Image strips of 15 x 15 px cells: the toolbar's six images and the list's six states.
#define IDB_TOOLBAR 131
#define IDB_STATUS 132
// The same strips drawn at 1.5 and 2 times that size (23 and 30 px cells), for high DPI.
#define IDB_TOOLBAR_150 133
#define IDB_TOOLBAR_200 134
#define IDB_STATUS_150 135
#define IDB_STATUS_200 136

// The tray menu; the tray icon's uID carries the same number.
#define IDR_TRAY_MENU 129

// Commands (WM_COMMAND's low word) from the toolbar, the list's and the tray's menus.
#define ID_EXIT 105
#define ID_UPLOAD 110
#define ID_CLEAR_LIST 111
#define ID_REMOVE_FROM_LIST 112
#define ID_CONVERT_DOCUMENTS 113
#define ID_RETRY_UPLOAD 114
#define ID_RETRY_FAILED 115
#define ID_COPY_DETAILS 116
#define ID_ADD_FILES 117
#define ID_ADD_FOLDER 118
#define ID_OPEN_WINDOW 119
#define ID_OPEN_ONLINE 120
#define ID_COPY_LINK 121
#define ID_SHOW_IN_FOLDER 122
#define ID_PAUSE 123
#define ID_SETTINGS 32771

// The settings dialog and its controls.
#define IDD_SETTINGS 103
#define IDC_EMAIL 1000
#define IDC_PASSWORD 1001
#define IDC_PREMIER 1003
#define IDC_MIRROR_LIST 1004
#define IDC_ADD_FOLDER 1006
#define IDC_START_WITH_WINDOWS 1007
#define IDC_DELETE_FOLDER 1008
#define IDC_RECREATE_FOLDERS 1012
#define IDC_ROOT_UPLOAD 1013
#define IDC_ENABLE_MIRROR 1014
// Its Service group: the service the files go to, and the Drive account.
#define IDC_SERVICE_DOCUMENTS_LIST 1020
#define IDC_SERVICE_DRIVE 1021
#define IDC_DRIVE_USER 1022
#define IDC_SIGN_IN 1023
#define IDC_SIGN_OUT 1024
#define IDC_CLIENT_ID 1025
#define IDC_CLIENT_SECRET 1026
#define IDC_SERVICE_GROUP 1027
// Why the dialog opened by itself (files dropped without an account), at its top.
#define IDC_SETTINGS_REASON 1028
// The WebDAV server's choice, address and account, and its buttons.
#define IDC_SERVICE_WEBDAV 1040
#define IDC_DAV_URL 1041
#define IDC_DAV_USER 1042
#define IDC_DAV_PASSWORD 1043
#define IDC_DAV_TEST 1044
#define IDC_DAV_SIGN_IN 1045
#define IDC_DAV_SIGN_OUT 1046
// What becomes of a file that changed since its copy was stored (Drive): both kept, the new
// one numbered, or the copy updated.
#define IDC_KEEP_BOTH 1050
#define IDC_UPDATE_CHANGED 1051

// The small box with a Cancel button shown while a sign-in or sign-out runs.
#define IDD_WAIT 104
#define IDC_WAIT_TEXT 1030

#ifndef RC_INVOKED
#include <windows.h>

// The product title: tray tip, balloon and message box caption, window title, Run entry.
inline constexpr wchar_t PRODUCT_TITLE[] = L"Paperlift by Ardvel Quenmoor";

// Messages to the main window: the tray icon's callback and paths handed over by a second
// start. WM_APP + 2, the end of an upload job, is the engine's (engine/upload_job.h).
inline constexpr UINT WM_APP_TRAYNOTIFY = WM_APP + 1;
inline constexpr UINT WM_APP_ADDFILES = WM_APP + 3;
// The machine's network addresses changed (shell/network_watch.h).
inline constexpr UINT WM_APP_NETWORKCHANGED = WM_APP + 4;
// Files of a dropped or handed-over batch were found and wait to be queued (shell/batch_walk.h).
inline constexpr UINT WM_APP_FILESFOUND = WM_APP + 5;
#endif
