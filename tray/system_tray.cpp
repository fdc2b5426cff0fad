#include "tray/system_tray.h"

#include "resources/resource.h"
#include "util/text.h"

#include <cwchar>

namespace
{
constexpr wchar_t TRAY_WINDOW_CLASS[] = L"TrayIconClass";
constexpr UINT ICON_ID = IDR_TRAY_MENU;
constexpr UINT BALLOON_TIMEOUT_MS = 10000;

// Explorer broadcasts it when it has recreated the taskbar, which forgets every icon.
const UINT taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");

// The one tray object, for the hidden window's procedure.
CSystemTray* trayInstance = nullptr;

// Copies text into a fixed field, cut to the field's size with its terminator kept.
template <size_t N> void CopyField(wchar_t (&field)[N], const std::wstring& text)
{
    size_t count = text.size() < N ? text.size() : N - 1;
    wmemcpy(field, text.c_str(), count);
    field[count] = L'\0';
}

constexpr int STATE_ICONS[] = {IDI_PAPERLIFT_SMALL, IDI_TRAY_UPLOADING, IDI_TRAY_PAUSED, IDI_TRAY_FAILED};

bool PlatformHasBalloons()
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version))
        return false;
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
}
} // namespace

HICON LoadTrayIcon(HINSTANCE instance, TrayState state)
{
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(STATE_ICONS[state]), IMAGE_ICON,
                                         GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

CSystemTray::CSystemTray() : iconData{}
{
    trayInstance = this;
    balloonsSupported = PlatformHasBalloons() ? 1 : 0;
}

CSystemTray::~CSystemTray()
{
    if (trayAvailable && !iconDeleted)
    {
        iconData.uFlags = 0;
        if (Shell_NotifyIconW(NIM_DELETE, &iconData))
            iconAbsent = iconDeleted = 1;
    }
    // The hidden window's last messages find no tray and get the default processing.
    if (trayInstance == this)
        trayInstance = nullptr;
    hwndHidden.Reset();
}

bool CSystemTray::CreateIcon(HINSTANCE moduleInstance, HWND owner, HICON icon)
{
    trayAvailable = LOBYTE(LOWORD(GetVersion())) >= 4 ? 1 : 0;
    if (!trayAvailable)
        return false;

    instance = moduleInstance;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = TrayWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = TRAY_WINDOW_CLASS;
    RegisterClassExW(&windowClass); // fails harmlessly when the class exists already

    hwndHidden.Reset(CreateWindowExW(0, TRAY_WINDOW_CLASS, L"", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, nullptr, nullptr, instance, nullptr));

    // The layout up to guidItem, without hBalloonIcon: what the shell reads of it.
    iconData.cbSize = NOTIFYICONDATAW_V3_SIZE;
    iconData.hWnd = owner != nullptr ? owner : hwndHidden.Get();
    iconData.uID = ICON_ID;
    iconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    iconData.uCallbackMessage = WM_APP_TRAYNOTIFY;
    iconData.hIcon = icon;
    CopyField(iconData.szTip, FormatText(PRODUCT_TITLE));

    hwndOwner = iconData.hWnd;
    savedFlags = iconData.uFlags;

    bool added = Shell_NotifyIconW(NIM_ADD, &iconData) != FALSE;
    iconAbsent = iconDeleted = added ? 0 : 1;
    return added;
}

bool CSystemTray::ShowInfoBalloon(const std::wstring& text, DWORD iconFlag)
{
    if (!balloonsSupported)
        return false;
    iconData.uFlags = NIF_INFO;
    CopyField(iconData.szInfo, text);
    CopyField(iconData.szInfoTitle, FormatText(PRODUCT_TITLE));
    iconData.dwInfoFlags = iconFlag;
    iconData.uTimeout = BALLOON_TIMEOUT_MS;
    bool shown = Shell_NotifyIconW(NIM_MODIFY, &iconData) != FALSE;
    if (shown)
    {
        lastBalloonText = text;
        lastBalloonIcon = iconFlag;
    }
    // An icon added again later must not bring this balloon back.
    iconData.szInfo[0] = L'\0';
    return shown;
}

void CSystemTray::SetTip(const std::wstring& text)
{
    // The run sets it at every tick of its status timer; the shell hears only of changes.
    if (text.compare(0, std::size(iconData.szTip) - 1, iconData.szTip) == 0)
        return;
    CopyField(iconData.szTip, text);
    if (iconAbsent)
        return;
    iconData.uFlags = NIF_TIP;
    Shell_NotifyIconW(NIM_MODIFY, &iconData);
}

void CSystemTray::SetState(TrayState newState)
{
    if (newState == state || instance == nullptr)
        return;
    CIcon icon(LoadTrayIcon(instance, newState));
    if (!icon)
        return;
    state = newState;
    iconData.hIcon = icon.Get();
    // The shell keeps a copy of what it shows: the old icon goes once it holds the new one.
    std::swap(stateIcon, icon);
    if (iconAbsent)
        return;
    iconData.uFlags = NIF_ICON;
    Shell_NotifyIconW(NIM_MODIFY, &iconData);
}

void CSystemTray::ShowOwner() const
{
    SetForegroundWindow(iconData.hWnd);
    ShowWindow(hwndOwner, SW_SHOW);
    if (IsIconic(hwndOwner))
        ShowWindow(hwndOwner, SW_RESTORE);
}

LRESULT CSystemTray::HandleIconMessage(WPARAM wParam, LPARAM lParam)
{
    if (wParam != iconData.uID)
        return 0;
    HWND owner = hwndOwner != nullptr ? hwndOwner : iconData.hWnd;
    if (owner == nullptr)
        return 0;

    switch (LOWORD(lParam))
    {
    case WM_RBUTTONUP: {
        CMenu menu(LoadMenuW(instance, MAKEINTRESOURCEW(iconData.uID)));
        if (!menu)
            return 0;
        HMENU popup = GetSubMenu(menu.Get(), 0);
        if (popup == nullptr)
            return 0;
        SetMenuDefaultItem(popup, 0, TRUE);
        if (prepareMenu)
            prepareMenu(popup);
        POINT cursor = {};
        GetCursorPos(&cursor);
        // Without the foreground and the WM_NULL after it, the menu would stay open when
        // the user clicks elsewhere.
        SetForegroundWindow(iconData.hWnd);
        TrackPopupMenu(popup, 0, cursor.x, cursor.y, 0, owner, nullptr);
        PostMessageW(iconData.hWnd, WM_NULL, 0, 0);
        return 1;
    }
    case WM_LBUTTONUP:
    case NIN_BALLOONUSERCLICK:
        ShowOwner();
        return 1;
    default:
        return 1;
    }
}

LRESULT CALLBACK CSystemTray::TrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CSystemTray* tray = trayInstance;
    if (tray == nullptr || window != tray->hwndHidden.Get())
        return DefWindowProcW(window, message, wParam, lParam);

    if (message == taskbarCreatedMessage)
    {
        // A new taskbar holds no icon: the shown one is added again, and one whose add
        // failed (the program started at logon before the taskbar existed) at last.
        if (tray->trayAvailable)
        {
            tray->iconData.uFlags = tray->savedFlags;
            bool added = Shell_NotifyIconW(NIM_ADD, &tray->iconData) != FALSE;
            tray->iconAbsent = added ? 0 : 1;
            if (added)
                tray->iconDeleted = 0;
        }
        return 0;
    }
    if (message == WM_APP_TRAYNOTIFY)
        return tray->HandleIconMessage(wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}
