/*
 * Builds the main window with its toolbar, list, details pane and tray icon, and turns messages
 * into actions on the queue and the upload run. HandleMessage sorts the messages; commands from
 * the toolbar, menus and keys meet in OnCommand. Dropped and chosen files go through AddFiles.
 * Queue and run are shared by nearly all handlers: after a change UpdateUploadButton brings
 * buttons, tray and details in line, and writer.Save keeps the list. Messages arrive while the
 * window is still being built, so handlers that need a control test its handle first.
 */
#include "shell/main_window.h"

#include "engine/remote_path.h"
#include "engine/upload_job.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"
#include "shell/dav_sign_in.h"
#include "shell/dpi.h"
#include "shell/drive_sign_in.h"
#include "shell/file_dialog.h"
#include "shell/row_places.h"
#include "shell/handoff.h"
#include "shell/saved_queue.h"
#include "shell/service_accounts.h"
#include "shell/window_place.h"
#include "util/text.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr int TOOLBAR_HEIGHT = 28;
constexpr int MIN_LIST_HEIGHT = 80;
// The sizes here are for 96 DPI and go through ScaleForDpi where they are used.
constexpr int CONVERT_TIP_WIDTH = 480;

const wchar_t CONVERT_TIP[] = L"Switches on document conversion into the Google format when down\n"
                              L"In conversion mode only a limited set of file types is accepted for upload\n"
                              L"Document conversion can be switched off only for Google Apps Premium accounts\n"
                              L"In premium account mode arbitrary files upload is allowed";

// The object comes in with WM_NCCREATE and is kept in the window's user data. The handle is stored
// in it at once, because members already run for messages sent before CreateWindowExW returns.
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
    {
        auto* window = static_cast<CMainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        window->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<CMainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that precede WM_NCCREATE, such as the first WM_GETMINMAXINFO, have no object to go
    // to yet.
    if (window == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return window->HandleMessage(message, wParam, lParam);
}

constexpr int TOOLBAR_BUTTON_WIDTH = 100;
} // namespace

CMainWindow::CMainWindow() = default;
CMainWindow::~CMainWindow() = default;

// The order counts: the DPI can be asked only once the window exists, InitWindow sizes the
// controls by it, and FitToDpi measures the finished toolbar for the least size. The window is
// shown last, so none of the resizing is seen.
bool CMainWindow::Create(HINSTANCE instanceHandle, int showCommand)
{
    instance = instanceHandle;
    // The result is 0 when the registration fails; HandleMessage tests for that before it
    // compares.
    handoffMessage = RegisterWindowMessageW(HANDOFF_MESSAGE_NAME);

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PAPERLIFT));
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PAPERLIFT_SMALL));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = MAIN_WINDOW_CLASS;
    RegisterClassExW(&windowClass);

    // CW_USEDEFAULT in the right and bottom edges cancels out when the left and top are subtracted
    // below, so the size is WINDOW_WIDTH by WINDOW_HEIGHT while the system chooses the position.
    RECT place = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + WINDOW_WIDTH, CW_USEDEFAULT + WINDOW_HEIGHT};
    bool remembered = RememberedPlace(GetSettings().windowRect, place);
    if (CreateWindowExW(0, MAIN_WINDOW_CLASS, PRODUCT_TITLE, WS_OVERLAPPEDWINDOW, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, nullptr, nullptr, instance,
                        this) == nullptr)
        return false;
    dpi = WindowDpi(hwnd);
    InitWindow(instance);
    FitToDpi(remembered);
    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);
    return true;
}

void CMainWindow::FitToDpi(bool remembered)
{
    // The first size is given for 96 DPI; a remembered one in the pixels of the DPI it was
    // left at. Either is kept above the least size the toolbar and a few rows need.
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    UINT storedDpi = GetSettings().windowDpi;
    int width = remembered ? ScaleRemembered(rect.right - rect.left, storedDpi, dpi) : ScaleForDpi(WINDOW_WIDTH, dpi);
    int height = remembered ? ScaleRemembered(rect.bottom - rect.top, storedDpi, dpi) : ScaleForDpi(WINDOW_HEIGHT, dpi);
    // Zeroed first: when the toolbar cannot be measured the limits stay 0 and the wanted size
    // passes unchanged.
    MINMAXINFO limits = {};
    OnGetMinMaxInfo(limits);
    rect.right = rect.left + std::max<LONG>(width, limits.ptMinTrackSize.x);
    rect.bottom = rect.top + std::max<LONG>(height, limits.ptMinTrackSize.y);
    // A remembered place may lie on a monitor that is gone or smaller now. A new window keeps the
    // position the system gave it, hence SWP_NOMOVE below.
    if (remembered)
        FitIntoWorkArea(rect);
    list.listWidth = 0; // the size for the DPI is the first the columns fit
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 (remembered ? 0 : SWP_NOMOVE) | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Connects the parts in the order they need each other: the handle goes to the job and the run
// before either can report, the tray icon exists before RestoreSavedQueue may show a balloon, and
// list and toolbar exist before the queue is put in.
void CMainWindow::InitWindow(HINSTANCE instanceHandle)
{
    GetUploadJob().hwndNotify = hwnd;
    run.hwnd = hwnd;
    run.busy = false;
    // The run asks the button itself, so a toggle counts at once although the setting is stored
    // only in KeepForNextStart.
    run.convertChosen = [this] { return (GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED) != 0; };
    run.stateChanged = [this] {
        UpdateUploadButton();
        UpdateTitle(); // a run may end a sign-in
    };
    DragAcceptFiles(hwnd, TRUE);
    trayIdleIcon.Reset(LoadTrayIcon(instanceHandle, TRAY_IDLE));
    tray.CreateIcon(instanceHandle, hwnd, trayIdleIcon.Get());
    tray.prepareMenu = [this](HMENU menu) { PrepareTrayMenu(menu); };
    CreateToolbar(instanceHandle);
    // -1 stands for no current item; UpdateDetails and the other readers of the index test for the
    // range before they use it.
    run.currentIndex = -1;
    list.Create(hwnd, instanceHandle, dpi);
    // The pane borrows the list's font, so the list has to be created first.
    details.Create(hwnd, instanceHandle, reinterpret_cast<HFONT>(SendMessageW(list.hwndList, WM_GETFONT, 0, 0)));
    UpdateTitle();
    networkWatch.Start(hwnd, WM_APP_NETWORKCHANGED);
    walk.Start(hwnd, WM_APP_FILESFOUND);
    // The controls make their font for the system DPI; a monitor of another DPI needs its own.
    if (dpi != WindowDpi(nullptr))
    {
        SetControlFont();
        KeepUploadButtonWidth();
    }
    // A WM_SIZE that came before the toolbar and the list existed was ignored by OnSize; this call
    // makes up for it.
    OnSize();
    RestoreSavedQueue();
    if (GetSettings().firstStart)
        SeedMirrorFolders();
}

// Puts the items of the last session back into the list. An unreadable store is reported with the
// place it was moved to, and the session then starts with an empty list; any other outcome but a
// restored queue leaves things as they are.
void CMainWindow::RestoreSavedQueue()
{
    std::wstring setAside;
    int outcome = RestoreQueue(queue, setAside);
    if (outcome == QUEUE_SET_ASIDE)
    {
        tray.ShowInfoBalloon(
            FormatText(L"The files left from the last session could not be read. They were set aside in %1", setAside),
            NIIF_WARNING);
        return;
    }
    if (outcome != QUEUE_RESTORED)
        return;
    list.Sort();
    // The list holds no cell texts and asks for them through LVN_GETDISPINFOW, so it has to be
    // told how many rows there are.
    list.SetRowCount();
    // Upload starts the item numbered 1; nothing starts by itself, and nothing is current
    // while idle (every row can be removed).
    UpdateUploadButton();
}

// Has to run after each change of the account, since the title and the hint in the empty list are
// both derived from it.
void CMainWindow::UpdateTitle()
{
    // Without an account the title is the product's alone, and the empty list says what to
    // do first.
    CServiceAccount account = CurrentAccount(GetSettings());
    std::wstring user = ServiceOf(account).AccountAddress(account);
    list.emptyHint = AccountHint(GetSettings());
    if (list.hwndList != nullptr)
        InvalidateRect(list.hwndList, nullptr, TRUE);
    // With an account the title reads as the product, " - " and the address; without one the
    // separator goes too.
    SetWindowTextW(hwnd, (std::wstring(PRODUCT_TITLE) + (user.empty() ? L"" : L" - ") + user).c_str());
}

void CMainWindow::CreateToolbar(HINSTANCE instanceHandle)
{
    hwndToolbar =
        CreateWindowExW(0, TOOLBARCLASSNAMEW, L"",
                        WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TRANSPARENT, 0,
                        0, ScaleForDpi(TOOLBAR_BUTTON_WIDTH, dpi), ScaleForDpi(TOOLBAR_HEIGHT, dpi), hwnd, nullptr,
                        instanceHandle, nullptr);
    toolbarImages.Reset(LoadImageStrip(instanceHandle, IDB_TOOLBAR, IDB_TOOLBAR_150, IDB_TOOLBAR_200, dpi));
    SendMessageW(hwndToolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(toolbarImages.Get()));
    // The toolbar must know the structure's size before buttons are added, or it cannot read the
    // array.
    SendMessageW(hwndToolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageW(hwndToolbar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
    SendMessageW(hwndToolbar, TB_SETBUTTONSIZE, 0, MAKELONG(ScaleForDpi(TOOLBAR_BUTTON_WIDTH, dpi), 0));

    // The last entry has to be a button that stays shown: OnGetMinMaxInfo takes its right edge as
    // the toolbar's width. Upload starts disabled until UpdateUploadButton finds something to do.
    // The texts are left out here (-1) and set below by command.
    TBBUTTON buttons[] = {
        // A click adds files, its arrow offers a folder too.
        {TOOLBAR_IMAGE_ADD, ID_ADD_FILES, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_DROPDOWN, {}, 0, -1},
        {TOOLBAR_IMAGE_UPLOAD, ID_UPLOAD, 0, BTNS_AUTOSIZE, {}, 0, -1},
        // Shown while failed files are in the list.
        {TOOLBAR_IMAGE_UPLOAD, ID_RETRY_FAILED, TBSTATE_ENABLED | TBSTATE_HIDDEN, BTNS_AUTOSIZE, {}, 0, -1},
        {TOOLBAR_IMAGE_CLEAR_LIST, ID_CLEAR_LIST, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, -1},
        {TOOLBAR_IMAGE_SETTINGS, ID_SETTINGS, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, -1},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, -1},
        {I_IMAGENONE, ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED | TBSTATE_CHECKED, BTNS_AUTOSIZE | BTNS_CHECK, {}, 0, -1},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, -1},
        {TOOLBAR_IMAGE_EXIT, ID_EXIT, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, -1},
    };
    SendMessageW(hwndToolbar, TB_ADDBUTTONSW, std::size(buttons), reinterpret_cast<LPARAM>(buttons));

    // The letter behind & is the access key that OnAccessKey looks up, so it must differ from
    // button to button. "&Stop" takes the place of "&Upload" during a run, which makes S taken as
    // well.
    const struct
    {
        int command;
        const wchar_t* text;
    } texts[] = {{ID_ADD_FILES, L"&Add files..."},
                 {ID_UPLOAD, L"&Upload"},
                 {ID_RETRY_FAILED, L"Retry &failed"},
                 {ID_CLEAR_LIST, L"&Clear list"},
                 {ID_SETTINGS, L"Se&ttings..."},
                 {ID_CONVERT_DOCUMENTS, L"Con&vert documents"},
                 {ID_EXIT, L"E&xit"}};
    for (const auto& entry : texts)
        SetButtonText(entry.command, FormatText(entry.text));
    KeepUploadButtonWidth();
    const CSettings& settings = GetSettings();
    // The stored choice gives way to the account's rule: where conversion is forced the button
    // starts checked even if the setting is off.
    SetButtonState(ID_CONVERT_DOCUMENTS,
                   TBSTATE_ENABLED | (settings.convertDocs || ConversionForced(settings) ? TBSTATE_CHECKED : 0));
    convertTip = FormatText(CONVERT_TIP);
    // The tooltip breaks its four lines only with a maximum width.
    HWND tooltip = reinterpret_cast<HWND>(SendMessageW(hwndToolbar, TB_GETTOOLTIPS, 0, 0));
    if (tooltip != nullptr)
        SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, ScaleForDpi(CONVERT_TIP_WIDTH, dpi));
}

void CMainWindow::SetControlFont()
{
    font.Reset(CreateControlFont(dpi));
    // Where the font could not be made the handle is null, and WM_SETFONT then gives the control
    // the system font.
    for (HWND control : {hwndToolbar, list.hwndList, details.hwndText, details.hwndTotals})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), TRUE);
}

// Runs when the window moves to a monitor of another DPI or the scaling is changed. The member dpi
// is set first, because the helpers called here read it; the window takes the rectangle the system
// suggests, and the layout comes last.
void CMainWindow::OnDpiChanged(UINT newDpi, const RECT& suggested)
{
    UINT oldDpi = dpi;
    dpi = newDpi;
    SetControlFont();
    // The toolbar lets go of the old strip before it is destroyed.
    CImageList oldImages = std::move(toolbarImages);
    toolbarImages.Reset(LoadImageStrip(instance, IDB_TOOLBAR, IDB_TOOLBAR_150, IDB_TOOLBAR_200, dpi));
    SendMessageW(hwndToolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(toolbarImages.Get()));
    SendMessageW(hwndToolbar, TB_SETBUTTONSIZE, 0, MAKELONG(ScaleForDpi(TOOLBAR_BUTTON_WIDTH, dpi), 0));
    KeepUploadButtonWidth();
    // KeepUploadButtonWidth leaves "&Upload" on the button; during a run this brings "&Stop" back.
    UpdateUploadButton();
    HWND tooltip = reinterpret_cast<HWND>(SendMessageW(hwndToolbar, TB_GETTOOLTIPS, 0, 0));
    if (tooltip != nullptr)
        SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, ScaleForDpi(CONVERT_TIP_WIDTH, dpi));
    list.ChangeDpi(instance, oldDpi, dpi);
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // SetWindowPos sends WM_SIZE only when the size really changes, but the heights depend on the
    // DPI even when it does not.
    OnSize();
}

void CMainWindow::KeepUploadButtonWidth()
{
    // The wider of its two texts, so that the buttons right of it do not move.
    TBBUTTONINFOW autosize = {};
    // The button is made self-sizing again first; with the fixed width of an earlier call both
    // measurements below would return that width.
    autosize.cbSize = sizeof(autosize);
    autosize.dwMask = TBIF_STYLE | TBIF_SIZE;
    autosize.fsStyle = BTNS_AUTOSIZE;
    SendMessageW(hwndToolbar, TB_SETBUTTONINFOW, ID_UPLOAD, reinterpret_cast<LPARAM>(&autosize));
    int width = 0;
    // If "&Stop" measures 52 pixels and "&Upload" 66, the button is fixed at 66. The idle text
    // stands last because it is the one left on the button.
    for (const wchar_t* text : {L"&Stop", L"&Upload"})
    {
        SetButtonText(ID_UPLOAD, FormatText(text));
        RECT button = {};
        SendMessageW(hwndToolbar, TB_GETRECT, ID_UPLOAD, reinterpret_cast<LPARAM>(&button));
        width = std::max(width, static_cast<int>(button.right - button.left));
    }
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_STYLE | TBIF_SIZE;
    // Without BTNS_AUTOSIZE the width in cx holds, whichever text is set later.
    info.fsStyle = BTNS_BUTTON;
    info.cx = static_cast<WORD>(width);
    SendMessageW(hwndToolbar, TB_SETBUTTONINFOW, ID_UPLOAD, reinterpret_cast<LPARAM>(&info));
}

BYTE CMainWindow::GetButtonState(int command) const
{
    // For a command the toolbar does not have, the answer -1 becomes 0xFF, which reads as if each
    // state bit were set.
    return static_cast<BYTE>(SendMessageW(hwndToolbar, TB_GETSTATE, command, 0));
}

// Replaces the whole state: a flag that is not passed is switched off, which is why callers repeat
// TBSTATE_ENABLED.
void CMainWindow::SetButtonState(int command, BYTE state) const
{
    SendMessageW(hwndToolbar, TB_SETSTATE, command, MAKELONG(state, 0));
}

// The text is taken by value because the structure wants a pointer to writable characters.
void CMainWindow::SetButtonText(int command, std::wstring text) const
{
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_TEXT;
    info.pszText = text.data();
    SendMessageW(hwndToolbar, TB_SETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info));
}

void CMainWindow::OnSize()
{
    if (hwndToolbar == nullptr || list.hwndList == nullptr)
        return;
    RECT client;
    GetClientRect(hwnd, &client);
    int toolbarHeight = ScaleForDpi(TOOLBAR_HEIGHT, dpi);
    // Laid out from the bottom up, the list taking what is left. At 96 DPI, with a client height
    // of 600 and a status bar of 22, the box ends at 578 and starts at 512, and the list gets the
    // 484 pixels from 28 to 512.
    int detailsBottom = client.bottom - details.TotalsHeight();
    int listBottom = detailsBottom - details.TextHeight(dpi);
    MoveWindow(hwndToolbar, 0, 0, client.right, toolbarHeight, TRUE);
    MoveWindow(list.hwndList, 0, toolbarHeight, client.right, listBottom - toolbarHeight, TRUE);
    details.Place(listBottom, detailsBottom, client.right);
    list.FitColumns(client.right);
}

// The system applies the least size when the user drags the border, not when a button appears. So
// UpdateUploadButton calls this once "Retry failed" comes into view and has pushed the last button
// to the right.
void CMainWindow::KeepToolbarWhole()
{
    MINMAXINFO limits = {};
    OnGetMinMaxInfo(limits);
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    // A maximised window is left alone, since resizing it would break its maximised state.
    if (rect.right - rect.left >= limits.ptMinTrackSize.x || IsZoomed(hwnd))
        return;
    rect.right = rect.left + limits.ptMinTrackSize.x;
    // The right edge has just moved outwards and may have left the monitor.
    FitIntoWorkArea(rect);
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Leaves the limits untouched when the toolbar is missing or cannot be measured; the system's
// defaults, or the caller's zeros, then stand.
void CMainWindow::OnGetMinMaxInfo(MINMAXINFO& limits) const
{
    if (hwndToolbar == nullptr)
        return;
    // Every toolbar button stays visible, and a few rows of the list below it.
    int count = static_cast<int>(SendMessageW(hwndToolbar, TB_BUTTONCOUNT, 0, 0));
    RECT last = {};
    // TB_GETITEMRECT takes a position, unlike TB_GETRECT, which takes a command. It gives no
    // rectangle for a hidden button.
    if (count == 0 || !SendMessageW(hwndToolbar, TB_GETITEMRECT, count - 1, reinterpret_cast<LPARAM>(&last)))
        return;
    // The client area needed: at 96 DPI a height of 28 + 80 + 66 = 174 plus the status bar.
    // AdjustWindowRectEx then adds the borders and the title bar, because the limits apply to the
    // whole window.
    RECT frame = {0, 0, last.right,
                  ScaleForDpi(TOOLBAR_HEIGHT + MIN_LIST_HEIGHT, dpi) + details.TextHeight(dpi) +
                      details.TotalsHeight()};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    limits.ptMinTrackSize.x = frame.right - frame.left;
    limits.ptMinTrackSize.y = frame.bottom - frame.top;
}

// The returned value is part of the answer for custom drawing and for the drop-down arrow; for the
// other notifications handled here 0 is enough.
LRESULT CMainWindow::OnNotify(NMHDR& header)
{
    // Before the list exists its handle is null, and a header without a sender must not be taken
    // for it.
    if (header.hwndFrom == list.hwndList && list.hwndList != nullptr)
    {
        if (header.code == NM_CUSTOMDRAW)
            return list.CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW&>(header));
        if (header.code == LVN_GETDISPINFOW)
            list.GetDisplayInfo(reinterpret_cast<NMLVDISPINFOW&>(header));
        else if (header.code == LVN_COLUMNCLICK)
            list.SortByColumn(reinterpret_cast<NMLISTVIEW&>(header).iSubItem, run.currentIndex);
        else if (header.code == LVN_GETINFOTIPW)
            list.GetInfoTip(reinterpret_cast<NMLVGETINFOTIPW&>(header));
        else if (header.code == LVN_KEYDOWN)
            OnListKey(reinterpret_cast<NMLVKEYDOWN&>(header).wVKey);
        // A double-click, or Enter, opens an uploaded file's page.
        else if (header.code == NM_DBLCLK || header.code == NM_RETURN)
            OnRowPlaceCommand(ID_OPEN_ONLINE);
        else if (header.code == LVN_ITEMCHANGED || header.code == LVN_ODSTATECHANGED)
            UpdateDetails();
        return 0;
    }
    if (header.code == TBN_DROPDOWN && header.hwndFrom == hwndToolbar)
    {
        RECT button = {};
        SendMessageW(hwndToolbar, TB_GETRECT, reinterpret_cast<NMTOOLBARW&>(header).iItem,
                     reinterpret_cast<LPARAM>(&button));
        // TB_GETRECT answers in the toolbar's coordinates, while the menu is placed in those of
        // the screen.
        MapWindowPoints(hwndToolbar, nullptr, reinterpret_cast<POINT*>(&button), 2);
        ShowAddMenu(button);
        return TBDDRET_DEFAULT;
    }
    if (header.code == TTN_GETDISPINFOW && header.idFrom == ID_CONVERT_DOCUMENTS)
    {
        auto& tip = reinterpret_cast<NMTTDISPINFOW&>(header);
        // The tooltip reads the text after this handler has returned, so the buffer has to be a
        // member and not a local string. The structure's own array holds 80 characters, too few
        // for this text.
        tip.lpszText = convertTip.data();
        tip.hinst = nullptr;
    }
    return 0;
}

void CMainWindow::RememberGeometry()
{
    // The normal rectangle, also of a window that is minimised, maximised or hidden.
    WINDOWPLACEMENT placement = {sizeof(placement)};
    // On failure the geometry stored earlier is kept.
    if (!GetWindowPlacement(hwnd, &placement))
        return;
    CSettings& settings = GetSettings();
    const RECT& rect = placement.rcNormalPosition;
    settings.windowRect = {static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right),
                           static_cast<int>(rect.bottom)};
    // Stored along with the rectangle, so that FitToDpi can scale it when the next start happens
    // at another DPI.
    settings.windowDpi = dpi;
    settings.columnWidths = list.ColumnWidths();
    settings.SaveGeometry();
}

// Keys pressed in the list. Delete and Ctrl+C go through OnCommand, so they do the same as the
// menu's commands, with the saving and the button update that belong to them.
void CMainWindow::OnListKey(WORD key)
{
    if (key == VK_DELETE)
        OnCommand(ID_REMOVE_FROM_LIST);
    else if (key == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) != 0)
        list.SelectAll();
    else if (key == 'C' && (GetKeyState(VK_CONTROL) & 0x8000) != 0)
        OnCommand(ID_COPY_DETAILS);
}

// Closing only hides the window: uploads and the tray icon go on, and ID_EXIT is the command that
// destroys it.
void CMainWindow::OnClose()
{
    ShowWindow(hwnd, SW_HIDE);
    CSettings& settings = GetSettings();
    // The flag is set only after the balloon was really shown; a failed attempt is made again at
    // the next close.
    if (!settings.minimizeBalloonShowed &&
        tray.ShowInfoBalloon(
            FormatText(L"The application keeps working. You may click this icon to restore the application window"),
            NIIF_INFO))
        settings.minimizeBalloonShowed = 1;
}

// May run more than once, at the end of a session for instance, so it only stores the present
// state and releases nothing. It needs the toolbar and the list alive. The flush comes last,
// because the process may end right after it.
void CMainWindow::KeepForNextStart()
{
    CSettings& settings = GetSettings();
    settings.convertDocs = (GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED) ? 1 : 0;
    settings.SaveFlags();
    RememberGeometry();
    run.SaveQueueNow();
    writer.Flush();
}

// The sources of new messages and files are stopped before the state is stored, so that the saved
// queue does not change any more. The child windows still exist during WM_DESTROY, so the toggle
// and the column widths can be read.
void CMainWindow::OnDestroy()
{
    networkWatch.Stop();
    // What the walk found and did not hand over is not queued.
    walk.Stop();
    KeepForNextStart();
    PostQuitMessage(0);
}

// Only Yes counts as consent; No, Cancel, Esc and a box that could not be shown all mean no.
bool CMainWindow::AskToAbort(const wchar_t* question)
{
    return MessageBoxW(hwnd, FormatText(question).c_str(), FormatText(PRODUCT_TITLE).c_str(),
                       MB_YESNOCANCEL | MB_ICONWARNING) == IDYES;
}

// Tells whether the caller may go on. An idle run needs no question; a refusal leaves the run as
// it is. The message box keeps dispatching messages, so uploads finish and new ones start while it
// is open.
bool CMainWindow::ConfirmStopRun(const wchar_t* question)
{
    if (!run.busy)
        return true;
    if (!AskToAbort(question))
        return false;
    // The run may have moved on while the question was open.
    if (run.busy)
        run.OnJobDone(true);
    return true;
}

void CMainWindow::OnExitCommand()
{
    if (ConfirmStopRun(L"Exiting application now will abort the current upload, are you sure ?"))
        DestroyWindow(hwnd);
}

void CMainWindow::OnClearListCommand()
{
    if (ConfirmStopRun(L"Clearing the list will abort the current upload, are you sure ?"))
        ClearList();
}

// The callers end the run first through ConfirmStopRun, since a running item must not be deleted
// under its job.
void CMainWindow::ClearList()
{
    // The batches that wait or are added go with the list.
    walk.Cancel();
    // A WM_APP_FILESFOUND that is already posted will then find nothing left to add.
    found.clear();
    if (batch.open)
        queue.EndBatch();
    batch = {};
    // The rows go before the items they show, so that a repaint in between does not ask for an
    // item that is gone.
    ListView_DeleteAllItems(list.hwndList);
    queue.Clear();
    run.currentIndex = -1;
    UpdateUploadButton();
}

// By the time the command arrives the check has already been flipped, by the toolbar or by
// OnAccessKey, so a forced conversion is put back rather than prevented.
void CMainWindow::OnConvertCommand()
{
    // Without a premium account conversion stays on.
    if (ConversionForced(GetSettings()))
        SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED | TBSTATE_CHECKED);
}

void CMainWindow::OnDropFiles(HDROP drop)
{
    std::vector<std::wstring> paths;
    {
        // The inner block ends the drop before AddFiles runs: DragFinish frees the system's memory
        // once the names are copied, also when copying throws.
        CScopeGuard finish([drop] { DragFinish(drop); });
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i)
        {
            // The length leaves out the terminating null: C:\a.txt gives 8, so 9 characters are
            // reserved. Passing c_str() on then drops the extra one again.
            UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring name(length + 1, L'\0');
            if (DragQueryFileW(drop, i, name.data(), length + 1) != 0)
                paths.push_back(name.c_str());
        }
    }
    if (!paths.empty())
        AddFiles(paths);
}

void CMainWindow::OnAddCommand(bool folders)
{
    std::vector<std::wstring> paths;
    if (ChooseFilesToAdd(hwnd, folders, paths))
        AddFiles(paths);
}

// The choice is not returned here: it reaches the window as WM_COMMAND and ends in OnAddCommand.
void CMainWindow::ShowAddMenu(const RECT& button)
{
    CMenu menu(CreatePopupMenu());
    AppendMenuW(menu.Get(), MF_STRING, ID_ADD_FILES, FormatText(L"Add &files...").c_str());
    AppendMenuW(menu.Get(), MF_STRING, ID_ADD_FOLDER, FormatText(L"Add f&older...").c_str());
    // The button's rectangle is kept free: near the bottom of the screen the menu opens above the
    // button instead of covering it.
    TPMPARAMS keepClear = {sizeof(keepClear), button};
    TrackPopupMenuEx(menu.Get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL, button.left, button.bottom, hwnd,
                     &keepClear);
}

// Returns IDOK only when the dialog was accepted; a dialog that is already open is brought forward
// and counts as a cancel for this caller.
INT_PTR CMainWindow::OnSettingsCommand(const std::wstring& reason)
{
    // A second request (the tray menu, or a batch that needs the account) while the dialog
    // is open must not refill the record under it.
    if (BringSettingsDialogForward())
        return IDCANCEL;
    CSettings& settings = GetSettings();
    // Copies, not references: the dialog and its sign-in buttons write into the same settings
    // record, and the comparison below needs the values from before.
    std::wstring oldUser = settings.googleUser;
    ServiceKind oldService = settings.service;
    std::wstring oldDriveUser = settings.driveUser;
    std::wstring oldDriveToken = settings.driveRefreshToken;
    std::wstring oldDavUrl = settings.davUrl, oldDavUser = settings.davUser;
    bool wasForced = ConversionForced(settings);
    // The sign-in functions are handed over before the dialog opens, since its buttons call them
    // while it is running.
    GetSettingsDialogData().driveActions = {RunDriveSignIn, RunDriveSignOut};
    GetSettingsDialogData().davActions = {RunDavTest, RunDavSignIn, RunDavSignOut};
    INT_PTR answer = RunSettingsDialog(hwnd, reason);
    // Signing in or out of Drive or the WebDAV server takes effect at once, even when the
    // dialog is cancelled.
    if (settings.googleUser != oldUser || settings.service != oldService || settings.driveUser != oldDriveUser ||
        settings.driveRefreshToken != oldDriveToken || settings.davUrl != oldDavUrl || settings.davUser != oldDavUser)
    {
        run.ForgetAccount(); // what was read belongs to the other account
        DropTokens(settings);
        UpdateTitle();
    }
    if (answer != IDOK)
        return answer;

    // Lifting the premium rule (premium switched on, or Drive chosen) switches conversion off,
    // the rule forces it on, and an unchanged rule keeps the toggle.
    bool forced = ConversionForced(settings);
    // The state before the dialog is needed here: an account that was never forced and has
    // conversion checked must keep it, while one just freed from the rule starts unchecked.
    if (wasForced && !forced)
        SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED);
    else if (forced || (GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED))
        SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED | TBSTATE_CHECKED);
    else
        SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED);
    return IDOK;
}

// Returns false for a command it does not know, which then goes to DefWindowProcW. Commands that
// change the items save the queue right after, so a crash does not bring back rows the user
// removed.
bool CMainWindow::OnCommand(int command)
{
    switch (command)
    {
    case ID_EXIT:
        OnExitCommand();
        return true;
    case ID_UPLOAD:
        OnUploadCommand();
        return true;
    case ID_CLEAR_LIST:
        OnClearListCommand();
        writer.Save(queue);
        return true;
    case ID_REMOVE_FROM_LIST:
        list.RemoveSelected(run.currentIndex);
        UpdateUploadButton();
        writer.Save(queue);
        return true;
    case ID_CONVERT_DOCUMENTS:
        OnConvertCommand();
        return true;
    case ID_RETRY_UPLOAD:
        OnRetryCommand();
        writer.Save(queue);
        return true;
    case ID_RETRY_FAILED:
        OnRetryFailedCommand();
        writer.Save(queue);
        return true;
    case ID_COPY_DETAILS:
        CopyToClipboard(hwnd, details.Text());
        return true;
    case ID_OPEN_ONLINE:
    case ID_COPY_LINK:
    case ID_SHOW_IN_FOLDER:
        OnRowPlaceCommand(command);
        return true;
    case ID_SETTINGS:
        OnSettingsCommand();
        return true;
    case ID_ADD_FILES:
    case ID_ADD_FOLDER:
        OnAddCommand(command == ID_ADD_FOLDER);
        return true;
    case ID_OPEN_WINDOW:
        tray.ShowOwner();
        return true;
    // OnUploadCommand serves both directions: it stops a busy run and starts an idle one. The test
    // keeps a command from a menu opened earlier from starting a queue that was never paused.
    case ID_PAUSE:
        if (run.busy || run.paused)
            OnUploadCommand();
        return true;
    default:
        return false;
    }
}

LRESULT CMainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DESTROY:
        OnDestroy();
        return 0;
    // A tray program usually ends with the session, not by Exit: what Exit keeps is kept
    // when the session asks whether it may end, and again when it ends.
    case WM_QUERYENDSESSION:
        KeepForNextStart();
        return TRUE;
    case WM_ENDSESSION:
        // wParam is 0 when the session goes on after all, because some program refused to end.
        if (wParam)
            KeepForNextStart();
        return 0;
    case WM_SIZE:
        OnSize();
        return 0;
    case WM_DPICHANGED:
        // Both halves of wParam carry the same DPI. The rectangle belongs to the system and is
        // valid only while the message is handled.
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<RECT*>(lParam));
        return 0;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_NOTIFY:
        return OnNotify(*reinterpret_cast<NMHDR*>(lParam));
    case WM_CONTEXTMENU:
        // A right click elsewhere, in the details box for example, gets the default handling.
        if (reinterpret_cast<HWND>(wParam) != list.hwndList || list.hwndList == nullptr)
            break;
        // The casts keep the sign: on a monitor left of the primary one -200 arrives as 65336.
        // Opened from the keyboard, the menu gets -1 for both.
        list.ShowContextMenu(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return 0;
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam)))
            return 0;
        break;
    // The low four bits of wParam are used by the system and masked off. lParam is 0 when Alt was
    // pressed alone, which is left to the default handling.
    case WM_SYSCOMMAND:
        // Alt and a letter, from the list or the window: the toolbar button of that access key.
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam != 0 && OnAccessKey(static_cast<wchar_t>(lParam)))
            return 0;
        break;
    case WM_ACTIVATE:
        // Failed files are seen once the window is in front of the user.
        if (LOWORD(wParam) != WA_INACTIVE && run.failedUnseen)
        {
            run.failedUnseen = false;
            tray.SetState(run.TrayIconState());
        }
        break;
    case WM_TIMER:
        if (wParam == STATUS_TIMER_ID)
        {
            // The status is brought up to date before the tray tip and the details are built from
            // it.
            run.OnStatusTimer();
            tray.SetTip(run.TrayTip());
            UpdateDetails();
        }
        else if (wParam == RETRY_TIMER_ID)
            run.OnRetryTimer();
        else if (wParam == SAVE_TIMER_ID)
            run.SaveQueueNow();
        return 0;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_APP_TRAYNOTIFY: {
        LRESULT handled = tray.HandleIconMessage(wParam, lParam);
        // The end of a run's balloon leads to its failed files.
        if (handled && LOWORD(lParam) == NIN_BALLOONUSERCLICK)
            list.SelectFailed();
        return handled;
    }
    case WM_APP_JOBDONE:
        run.OnJobDoneMessage(wParam);
        return 0;
    case WM_APP_ADDFILES:
        OnAddFiles(*this, wParam, lParam);
        return 0;
    case WM_APP_FILESFOUND:
        OnFilesFound();
        return 0;
    case WM_APP_NETWORKCHANGED:
        run.OnNetworkChanged();
        return 0;
    default:
        // The number is given out at run time, so it cannot be a case label. Without the test for
        // 0, a failed registration would take each WM_NULL for a hand-off.
        if (message == handoffMessage && handoffMessage != 0)
        {
            OnHandoff(*this);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Derives what the window and the tray show from the queue and the run; it keeps no state of its
// own, so it can be called once too often but must not be left out after a change.
void CMainWindow::UpdateUploadButton()
{
    bool busy = run.busy;
    SetButtonText(ID_UPLOAD, FormatText(busy ? L"&Stop" : L"&Upload"));
    int image = busy ? TOOLBAR_IMAGE_STOP : TOOLBAR_IMAGE_UPLOAD;
    SendMessageW(hwndToolbar, TB_CHANGEBITMAP, ID_UPLOAD, MAKELPARAM(image, 0));
    SendMessageW(hwndToolbar, TB_ENABLEBUTTON, ID_UPLOAD, MAKELONG(run.CanUpload(), 0));
    // The property marks the window as uploading; other processes can read it by the window's
    // handle.
    if (busy)
        SetPropW(hwnd, UPLOADING_PROPERTY, reinterpret_cast<HANDLE>(1));
    else
        RemovePropW(hwnd, UPLOADING_PROPERTY);
    bool failed = std::any_of(queue.items.begin(), queue.items.end(),
                              [](const auto& item) { return item->status == ITEM_FAILED; });
    // Read before the new state is written, so that the window is widened only when the button
    // goes from hidden to shown and not at each update while failed files remain.
    bool shown = (GetButtonState(ID_RETRY_FAILED) & TBSTATE_HIDDEN) == 0;
    SetButtonState(ID_RETRY_FAILED, TBSTATE_ENABLED | (failed ? 0 : TBSTATE_HIDDEN));
    if (failed && !shown)
        KeepToolbarWhole();
    tray.SetTip(run.TrayTip());
    tray.SetState(run.TrayIconState());
    UpdateDetails();
}

// Returns true when the key belongs to a toolbar button, whether or not it could be pressed. False
// passes the key on to the system's menu handling.
bool CMainWindow::OnAccessKey(wchar_t key)
{
    UINT command = 0;
    if (!SendMessageW(hwndToolbar, TB_MAPACCELERATORW, key, reinterpret_cast<LPARAM>(&command)))
        return false;
    BYTE state = GetButtonState(static_cast<int>(command));
    if ((state & TBSTATE_ENABLED) == 0 || (state & TBSTATE_HIDDEN) != 0)
        return true; // the key is the button's, which cannot be pressed now
    // The check button is pressed as a click presses it.
    if (command == ID_CONVERT_DOCUMENTS)
        SetButtonState(ID_CONVERT_DOCUMENTS, state ^ TBSTATE_CHECKED);
    // Runs after the check has been flipped, as OnConvertCommand expects, which may put it back.
    OnCommand(static_cast<int>(command));
    return true;
}

// Adapts the Pause entry to the run: during a run it stays as it came, with a paused run that has
// something to upload it becomes Resume under the same command, and otherwise it is removed.
void CMainWindow::PrepareTrayMenu(HMENU menu)
{
    if (run.busy)
        return;
    if (run.paused && run.CanUpload())
        ModifyMenuW(menu, ID_PAUSE, MF_BYCOMMAND | MF_STRING, ID_PAUSE, FormatText(L"&Resume").c_str());
    else
        DeleteMenu(menu, ID_PAUSE, MF_BYCOMMAND);
}

// Upload and Stop share one button and one command; run.busy decides which of them is meant.
void CMainWindow::OnUploadCommand()
{
    if (run.busy)
    {
        run.OnJobDone(true);
        if (batch.open)
            batch.runStopped = true;
        return;
    }
    // -1 means that nothing is waiting, and the command then does nothing.
    int next = queue.FindNextItem();
    if (next != -1)
        run.Start(next);
}

void CMainWindow::OnRetryCommand()
{
    int firstToStart = -1;
    // During a run the requeued items simply wait for their turn; only an idle run has to be
    // started.
    if (!list.RequeueSelected(firstToStart) || run.busy)
        return;
    int next = firstToStart != -1 ? firstToStart : queue.FindNextItem();
    if (next != -1)
        run.Start(next);
}

void CMainWindow::OnRetryFailedCommand()
{
    // Stays -1 when the requeuing names no item to begin with; the search for the next waiting one
    // takes over.
    int firstToStart = -1;
    if (!list.RequeueFailed(firstToStart))
        return;
    // Before the test for a run: the items are no longer failed, so "Retry failed" has to
    // disappear in either case.
    UpdateUploadButton();
    if (run.busy)
        return;
    int next = firstToStart != -1 ? firstToStart : queue.FindNextItem();
    if (next != -1)
        run.Start(next);
}

void CMainWindow::UpdateDetails()
{
    if (details.hwndText == nullptr)
        return;
    int row = ListView_GetNextItem(list.hwndList, -1, LVNI_SELECTED);
    if (row == -1 && run.busy)
        row = run.currentIndex;
    std::wstring text;
    if (row >= 0 && row < static_cast<int>(queue.items.size()))
    {
        const CQueueItem& item = *queue.items[row];
        const CSettings& settings = GetSettings();
        text = ItemDetails(item, RemoteFolderPath(item.path, item.baseLength, settings.enableMirrorFolders != 0,
                                                  settings.mirrorFolders, settings.rootUpload != 0));
    }
    details.ShowText(text);
    std::wstring adding = AddingText(), totals = run.TotalsText();
    // The dot appears only between two texts: "A" and "B" give "A · B", while "A" and an empty
    // text give "A".
    details.ShowTotals(adding.empty() || totals.empty() ? adding + totals : adding + L" \u00B7 " + totals);
}

void CMainWindow::OnRowPlaceCommand(int command)
{
    int row = ListView_GetNextItem(list.hwndList, -1, LVNI_SELECTED);
    if (row < 0 || row >= static_cast<int>(queue.items.size()))
        return;
    const CQueueItem& item = *queue.items[row];
    // The local file can be shown whatever its status; the link is used only for an item that is
    // done.
    if (command == ID_SHOW_IN_FOLDER)
        ShowInFolder(item.path);
    else if (item.status == ITEM_DONE && command == ID_OPEN_ONLINE)
        OpenLink(item.link);
    else if (item.status == ITEM_DONE && command == ID_COPY_LINK)
        CopyToClipboard(hwnd, item.link);
}

CMainWindow& GetMainWindow()
{
    // Created at the first call and kept until the process ends, so the callbacks that hold its
    // address outlast the window itself.
    static CMainWindow window;
    return window;
}
