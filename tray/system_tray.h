// The application's icon in the notification area: its tip, its menu (resource 129), its
// balloons, and adding it again when the taskbar is recreated. One object per process,
// used on the main thread only.
#pragma once

#include "util/scoped.h"

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

using CWindowHandle = CReleasedBy<HWND, DestroyWindow>;

// What the icon shows: the application's icon alone, or with a badge for a run going on,
// a run paused or waiting for the connection, and files that failed.
enum TrayState
{
    TRAY_IDLE = 0,
    TRAY_UPLOADING = 1,
    TRAY_PAUSED = 2,
    TRAY_FAILED = 3,
};

// The state's icon (resources 108 to 111) at the size of a small icon for the screen's DPI;
// the caller destroys it.
HICON LoadTrayIcon(HINSTANCE instance, TrayState state);

class CSystemTray
{
  public:
    CSystemTray();
    // Removes the icon and the hidden window.
    virtual ~CSystemTray();
    CSystemTray(const CSystemTray&) = delete;
    CSystemTray& operator=(const CSystemTray&) = delete;

    // The reaction to WM_APP_TRAYNOTIFY (wParam the icon's id, low word of lParam the mouse
    // message): left button release and a click on a balloon show the owner (restored when
    // it was minimised), right button release opens the tray menu, its first item the
    // default, whose choice reaches the owner as WM_COMMAND. 0 when the message is not for
    // this icon or there is no window to act on, else 1.
    virtual LRESULT HandleIconMessage(WPARAM wParam, LPARAM lParam);
    // Called with the pop-up menu just before it is shown, to fit it to what goes on.
    std::function<void(HMENU)> prepareMenu;
    // Brings the owner to the front, restored when it was minimised.
    void ShowOwner() const;

    // Creates the hidden window and adds the icon, whose callbacks and menu commands go to
    // owner (or to the hidden window when owner is null). The menu is loaded from instance.
    // True when the shell accepted the icon.
    bool CreateIcon(HINSTANCE instance, HWND owner, HICON icon);
    // iconFlag: NIIF_INFO, NIIF_WARNING or NIIF_ERROR. False when the platform has no
    // balloons or the shell refused; the text is cut to the balloon's 255 characters.
    bool ShowInfoBalloon(const std::wstring& text, DWORD iconFlag);

    // The icon's tip, e.g. what the run is doing; the product title when nothing runs.
    void SetTip(const std::wstring& text);
    const wchar_t* Tip() const { return iconData.szTip; }
    // Shows the state's icon (nothing happens when it is shown already).
    void SetState(TrayState newState);
    TrayState State() const { return state; }
    HICON Icon() const { return iconData.hIcon; }

    // The last balloon the shell accepted: what the user last read from the icon.
    std::wstring lastBalloonText;
    DWORD lastBalloonIcon = 0;

  protected:
    static LRESULT CALLBACK TrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    NOTIFYICONDATAW iconData;
    HINSTANCE instance = nullptr;
    CWindowHandle hwndHidden; // of the class "TrayIconClass", never shown
    HWND hwndOwner = nullptr;
    int trayAvailable = 0;
    int iconAbsent = 1;  // 1 until an add succeeds
    int iconDeleted = 1; // 1 until an add succeeds; 1 again after the delete
    int balloonsSupported = 0;
    UINT savedFlags = 0; // uFlags of the first add, used again after every "TaskbarCreated"
    TrayState state = TRAY_IDLE;
    CIcon stateIcon; // the icon of a state set, once one was
};
