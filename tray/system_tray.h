// The application's icon in the notification area: its tip, its menu (resource 129), its
// balloons, and adding it again when the taskbar is recreated. One object per process,
// used on the main thread only.
#pragma once

#include "util/scoped.h"

#include <windows.h>
#include <shellapi.h>
#include <string>

struct CWindowTraits
{
    using Type = HWND;
    static Type Null() { return nullptr; }
    static void Release(HWND window) { DestroyWindow(window); }
};
using CWindowHandle = CScoped<CWindowTraits>;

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
    // it was minimised), right button release opens the tray menu, whose choice reaches the
    // owner as WM_COMMAND. 0 when the message is not for this icon or there is no window to
    // act on, else 1.
    virtual LRESULT HandleIconMessage(WPARAM wParam, LPARAM lParam);
    // Called with the pop-up menu just before it is shown.
    virtual void PrepareMenu(HMENU menu);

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
};
