#include "settings/settings_dialog.h"

#include "resources/resource.h"
#include "settings/autostart.h"
#include "settings/settings.h"
#include "util/paths.h"
#include "util/text.h"

#include <commctrl.h>

namespace
{
void CheckFlag(HWND dialog, int control, int flag)
{
    CheckDlgButton(dialog, control, flag != 0 ? BST_CHECKED : BST_UNCHECKED);
}

int IsChecked(HWND dialog, int control)
{
    return IsDlgButtonChecked(dialog, control) == BST_CHECKED ? 1 : 0;
}

constexpr ServiceKind SERVICES[] = {SERVICE_DOCUMENTS_LIST, SERVICE_DRIVE, SERVICE_WEBDAV};

int ServiceButton(ServiceKind service)
{
    switch (service)
    {
    case SERVICE_DOCUMENTS_LIST:
        return IDC_SERVICE_DOCUMENTS_LIST;
    case SERVICE_DRIVE:
        return IDC_SERVICE_DRIVE;
    case SERVICE_WEBDAV:
        return IDC_SERVICE_WEBDAV;
    }
    return IDC_SERVICE_DOCUMENTS_LIST;
}

ServiceKind CheckedService(HWND dialog)
{
    for (ServiceKind service : SERVICES)
        if (IsChecked(dialog, ServiceButton(service)))
            return service;
    return SERVICE_DOCUMENTS_LIST;
}

// A row whose text the list asks for on demand (LVN_GETDISPINFOW), from mirrorFolders.
void InsertFolderRow(HWND list, int row)
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = LPSTR_TEXTCALLBACKW;
    ListView_InsertItem(list, &item);
}

void AnswerDisplayRequest(const CSettingsDialogData& data, NMLVDISPINFOW& request)
{
    int row = request.item.iItem;
    // The list gets a pointer into the record, not a copy, so it holds only until the vector
    // changes. A row outside the vector is left unanswered.
    if (row >= 0 && row < static_cast<int>(data.mirrorFolders.size()))
        request.item.pszText = const_cast<wchar_t*>(data.mirrorFolders[row].c_str());
}

void FillRecord(CSettingsDialogData& data, const CSettings& settings)
{
    data.googleUser = settings.googleUser;
    data.password = settings.password;
    data.googlePremier = settings.googlePremier;
    data.enableMirrorFolders = settings.enableMirrorFolders;
    data.mirrorFolders = settings.mirrorFolders;
    data.rootUpload = settings.rootUpload;
    data.startWithWindows = IsAutostartEnabled() ? 1 : 0;
    data.service = settings.service;
    data.driveClientId = settings.driveClientId;
    data.driveClientSecret = settings.driveClientSecret;
    data.driveUser = settings.driveUser;
    data.driveSignInExpired = !settings.driveUser.empty() && settings.driveRefreshToken.empty();
    data.davUrl = settings.davUrl;
    data.davUser = settings.davUser;
    data.davPassword = settings.davPassword;
    data.davSignedIn = !settings.davPassword.empty();
    data.updateChangedFiles = settings.updateChangedFiles;
}

// Written only when changed, so that the other services' settings stay as they were.
void ApplyDavRecord(const CSettingsDialogData& data, CSettings& settings)
{
    if (data.davUrl == settings.davUrl && data.davUser == settings.davUser && data.davPassword == settings.davPassword)
        return;
    settings.davUrl = data.davUrl;
    settings.davUser = data.davUser;
    settings.davPassword = data.davPassword;
    settings.SaveDavAccount();
}

void ApplyRecord(const CSettingsDialogData& data, CSettings& settings, int wasStartingWithWindows)
{
    if (data.googleUser != settings.googleUser)
    {
        settings.googleUser = data.googleUser;
        settings.authToken.clear(); // the next job logs in again
    }
    if (data.startWithWindows != wasStartingWithWindows)
        SetAutostart(settings.executable, data.startWithWindows != 0);
    settings.password = data.password;
    settings.googlePremier = data.googlePremier;
    settings.enableMirrorFolders = data.enableMirrorFolders;
    settings.rootUpload = data.rootUpload;
    settings.SaveAccount();
    settings.service = data.service;
    // While signed in the client edits are locked: the refresh token belongs to its client.
    settings.driveClientId = data.driveClientId;
    settings.driveClientSecret = data.driveClientSecret;
    settings.updateChangedFiles = data.updateChangedFiles;
    settings.SaveService();
    ApplyDavRecord(data, settings);
    if (data.mirrorFoldersChanged)
    {
        settings.mirrorFolders = data.mirrorFolders;
        settings.SaveMirrorFolders();
    }
}
} // namespace

// One record for the process: the dialog procedure fetches it here, which is why no pointer
// travels through the dialog's lParam.
CSettingsDialogData& GetSettingsDialogData()
{
    static CSettingsDialogData data;
    return data;
}

INT_PTR RunSettingsDialog(HWND owner, const std::wstring& reason)
{
    CSettings& settings = GetSettings();
    CSettingsDialogData& data = GetSettingsDialogData();
    FillRecord(data, settings);
    data.reason = reason;
    int wasStartingWithWindows = data.startWithWindows;
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    INT_PTR answer = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETTINGS), owner, SettingsDialogProc, 0);
    if (answer == IDOK)
        ApplyRecord(data, settings, wasStartingWithWindows);
    return answer;
}

bool BringSettingsDialogForward()
{
    HWND dialog = GetSettingsDialogData().hwndDialog;
    // WM_DESTROY clears the handle, so a null one means that no dialog is open.
    if (dialog == nullptr || !IsWindow(dialog))
        return false;
    // A minimised owner hides the dialog with it.
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner != nullptr && IsIconic(owner))
        ShowWindow(owner, SW_RESTORE);
    SetForegroundWindow(dialog);
    return true;
}

namespace
{
// Without a reason to show, the controls below the reason's line move up into it and the
// dialog shrinks by its height.
void CloseUpReasonLine(HWND dialog)
{
    HWND reason = GetDlgItem(dialog, IDC_SETTINGS_REASON);
    ShowWindow(reason, SW_HIDE);
    RECT line = {}, next = {};
    GetWindowRect(reason, &line);
    GetWindowRect(GetWindow(reason, GW_HWNDNEXT), &next);
    int shift = next.top - line.top;
    for (HWND child = GetWindow(reason, GW_HWNDNEXT); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    {
        RECT rect = {};
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        SetWindowPos(child, nullptr, rect.left, rect.top - shift, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT frame = {};
    GetWindowRect(dialog, &frame);
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top - shift,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
} // namespace

bool InitSettingsDialog(CSettingsDialogData& data)
{
    HWND dialog = data.hwndDialog;
    data.hwndFolderList = GetDlgItem(dialog, IDC_MIRROR_LIST);
    ListView_SetExtendedListViewStyleEx(data.hwndFolderList, 0, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    RECT client = {};
    GetClientRect(data.hwndFolderList, &client);
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH;
    column.fmt = LVCFMT_LEFT;
    // Room for a vertical scroll bar, so that a longer list does not scroll sideways.
    column.cx = client.right - GetSystemMetrics(SM_CXVSCROLL);
    ListView_InsertColumn(data.hwndFolderList, 0, &column);

    SetDlgItemTextW(dialog, IDC_EMAIL, data.googleUser.c_str());
    SetDlgItemTextW(dialog, IDC_PASSWORD, data.password.c_str());
    CheckFlag(dialog, IDC_PREMIER, data.googlePremier);
    CheckFlag(dialog, IDC_START_WITH_WINDOWS, data.startWithWindows);
    CheckFlag(dialog, IDC_ENABLE_MIRROR, data.enableMirrorFolders);
    CheckFlag(dialog, IDC_ROOT_UPLOAD, data.rootUpload);
    CheckFlag(dialog, IDC_RECREATE_FOLDERS, !data.rootUpload);
    CheckFlag(dialog, IDC_UPDATE_CHANGED, data.updateChangedFiles);
    CheckFlag(dialog, IDC_KEEP_BOTH, !data.updateChangedFiles);
    for (ServiceKind service : SERVICES)
        CheckFlag(dialog, ServiceButton(service), data.service == service);
    SetDlgItemTextW(dialog, IDC_CLIENT_ID, data.driveClientId.c_str());
    SetDlgItemTextW(dialog, IDC_SETTINGS_REASON, data.reason.c_str());
    if (data.reason.empty())
        CloseUpReasonLine(dialog);
    SetDlgItemTextW(dialog, IDC_CLIENT_SECRET, data.driveClientSecret.c_str());
    SetDlgItemTextW(dialog, IDC_DAV_URL, data.davUrl.c_str());
    SetDlgItemTextW(dialog, IDC_DAV_USER, data.davUser.c_str());
    SetDlgItemTextW(dialog, IDC_DAV_PASSWORD, data.davPassword.c_str());
    UpdateServiceControls(data);

    for (int row = 0; row < static_cast<int>(data.mirrorFolders.size()); ++row)
        InsertFolderRow(data.hwndFolderList, row);
    data.mirrorFoldersChanged = 0;

    // The focus on what the user came to type: the chosen service's first box, the password
    // when the address is known but the password is not.
    int first = IDC_EMAIL;
    if (data.service == SERVICE_DOCUMENTS_LIST && !data.googleUser.empty() && data.password.empty())
        first = IDC_PASSWORD;
    else if (data.service == SERVICE_DRIVE)
        first = IsWindowEnabled(GetDlgItem(dialog, IDC_SIGN_IN)) ? IDC_SIGN_IN : IDC_SERVICE_DRIVE;
    else if (data.service == SERVICE_WEBDAV)
        first = IDC_DAV_URL;
    SetFocus(GetDlgItem(dialog, first));
    return true;
}

void ReadSettingsDialog(CSettingsDialogData& data)
{
    HWND dialog = data.hwndDialog;
    data.googleUser = GetControlText(GetDlgItem(dialog, IDC_EMAIL));
    data.password = GetControlText(GetDlgItem(dialog, IDC_PASSWORD));
    data.googlePremier = IsChecked(dialog, IDC_PREMIER);
    data.startWithWindows = IsChecked(dialog, IDC_START_WITH_WINDOWS);
    data.enableMirrorFolders = IsChecked(dialog, IDC_ENABLE_MIRROR);
    data.rootUpload = IsChecked(dialog, IDC_ROOT_UPLOAD);
    data.updateChangedFiles = IsChecked(dialog, IDC_UPDATE_CHANGED);
    data.service = CheckedService(dialog);
    data.driveClientId = GetControlText(GetDlgItem(dialog, IDC_CLIENT_ID));
    data.driveClientSecret = GetControlText(GetDlgItem(dialog, IDC_CLIENT_SECRET));
    data.davUrl = GetControlText(GetDlgItem(dialog, IDC_DAV_URL));
    data.davUser = GetControlText(GetDlgItem(dialog, IDC_DAV_USER));
    data.davPassword = GetControlText(GetDlgItem(dialog, IDC_DAV_PASSWORD));
}

void UpdateServiceControls(const CSettingsDialogData& data)
{
    HWND dialog = data.hwndDialog;
    ServiceKind chosen = CheckedService(dialog);
    bool documentsList = chosen == SERVICE_DOCUMENTS_LIST;
    bool drive = chosen == SERVICE_DRIVE;
    bool signedIn = !data.driveUser.empty() && !data.driveSignInExpired;
    auto enable = [dialog](int control, bool enabled) {
        HWND window = GetDlgItem(dialog, control);
        EnableWindow(window, enabled);
        // A box's label, the static text without an identifier before it, is drawn as the box
        // is (the signed-in line before Sign in... has one and says who is signed in either way).
        wchar_t kind[16] = {};
        HWND label = GetWindow(window, GW_HWNDPREV);
        if (label != nullptr && static_cast<WORD>(GetDlgCtrlID(label)) == 0xFFFF && GetClassNameW(label, kind, 16) &&
            _wcsicmp(kind, L"Static") == 0)
            EnableWindow(label, enabled);
    };
    enable(IDC_EMAIL, documentsList);
    enable(IDC_PASSWORD, documentsList);
    enable(IDC_PREMIER, documentsList);
    enable(IDC_SIGN_IN, drive && !signedIn);
    enable(IDC_SIGN_OUT, drive && !data.driveUser.empty());
    enable(IDC_CLIENT_ID, drive && !signedIn);
    enable(IDC_CLIENT_SECRET, drive && !signedIn);
    // Only Drive keeps a file's old versions.
    enable(IDC_KEEP_BOTH, drive);
    enable(IDC_UPDATE_CHANGED, drive);
    bool webDav = chosen == SERVICE_WEBDAV;
    for (int control : {IDC_DAV_URL, IDC_DAV_USER, IDC_DAV_PASSWORD, IDC_DAV_TEST, IDC_DAV_SIGN_IN})
        enable(control, webDav);
    enable(IDC_DAV_SIGN_OUT, webDav && data.davSignedIn);
    std::wstring shown = data.driveUser.empty()    ? FormatText(L"Not signed in")
                         : data.driveSignInExpired ? FormatText(L"Sign-in expired: %1", data.driveUser)
                                                   : data.driveUser;
    SetDlgItemTextW(dialog, IDC_DRIVE_USER, shown.c_str());
}

void SignInToDrive(CSettingsDialogData& data)
{
    HWND dialog = data.hwndDialog;
    std::wstring clientId = GetControlText(GetDlgItem(dialog, IDC_CLIENT_ID));
    std::wstring clientSecret = GetControlText(GetDlgItem(dialog, IDC_CLIENT_SECRET));
    std::wstring user;
    if (!data.driveActions.signIn || !data.driveActions.signIn(dialog, clientId, clientSecret, user))
        return;
    data.driveUser = user;
    data.driveSignInExpired = false;
    UpdateServiceControls(data);
}

void SignOutOfDrive(CSettingsDialogData& data)
{
    if (!data.driveActions.signOut)
        return;
    data.driveActions.signOut(data.hwndDialog);
    data.driveUser.clear();
    data.driveSignInExpired = false;
    UpdateServiceControls(data);
}

void TestDavAccount(CSettingsDialogData& data)
{
    HWND dialog = data.hwndDialog;
    if (data.davActions.test)
        data.davActions.test(dialog, GetControlText(GetDlgItem(dialog, IDC_DAV_URL)),
                             GetControlText(GetDlgItem(dialog, IDC_DAV_USER)),
                             GetControlText(GetDlgItem(dialog, IDC_DAV_PASSWORD)));
}

void SignInToDav(CSettingsDialogData& data)
{
    HWND dialog = data.hwndDialog;
    std::wstring user, password;
    if (!data.davActions.signIn ||
        !data.davActions.signIn(dialog, GetControlText(GetDlgItem(dialog, IDC_DAV_URL)), user, password))
        return;
    SetDlgItemTextW(dialog, IDC_DAV_USER, user.c_str());
    SetDlgItemTextW(dialog, IDC_DAV_PASSWORD, password.c_str());
    data.davSignedIn = true;
    UpdateServiceControls(data);
}

void SignOutOfDav(CSettingsDialogData& data)
{
    if (!data.davActions.signOut)
        return;
    data.davActions.signOut(data.hwndDialog);
    SetDlgItemTextW(data.hwndDialog, IDC_DAV_PASSWORD, L"");
    data.davSignedIn = false;
    UpdateServiceControls(data);
}

namespace
{
void PressDavButton(CSettingsDialogData& data, int button)
{
    if (button == IDC_DAV_TEST)
        TestDavAccount(data);
    else if (button == IDC_DAV_SIGN_IN)
        SignInToDav(data);
    else
        SignOutOfDav(data);
}
} // namespace

void AddMirrorFolder(CSettingsDialogData& data)
{
    std::wstring path;
    if (BrowseForFolder(data.hwndDialog, FormatText(L"Select folder"), path))
        InsertMirrorFolder(data, path);
}

void InsertMirrorFolder(CSettingsDialogData& data, std::wstring path)
{
    if (path.empty())
        return;
    // One trailing backslash is cut: "C:\Docs\" becomes "C:\Docs".
    if (path.back() == L'\\')
        path.pop_back();
    data.mirrorFoldersChanged = 1;
    int mark = ListView_GetSelectionMark(data.hwndFolderList);
    // Goes below the marked row, or to the end without a mark: with 4 folders, mark 1 gives row 2
    // and mark -1 gives row 4.
    int row = mark >= 0 ? mark + 1 : static_cast<int>(data.mirrorFolders.size());
    // The vector grows before the row appears, so that the text is there when the list asks for
    // it.
    data.mirrorFolders.insert(data.mirrorFolders.begin() + row, path);
    InsertFolderRow(data.hwndFolderList, row);
}

void DeleteMirrorFolder(CSettingsDialogData& data)
{
    int row = ListView_GetSelectionMark(data.hwndFolderList);
    if (row < 0)
        return;
    data.mirrorFoldersChanged = 1;
    // The same index is removed from both, so the rows that move up still match their folders.
    data.mirrorFolders.erase(data.mirrorFolders.begin() + row);
    ListView_DeleteItem(data.hwndFolderList, row);
}

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    CSettingsDialogData& data = GetSettingsDialogData();
    switch (message)
    {
    case WM_INITDIALOG:
        data.hwndDialog = dialog;
        return InitSettingsDialog(data) ? FALSE : TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        case IDOK:
            ReadSettingsDialog(data);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case IDC_ADD_FOLDER:
            AddMirrorFolder(data);
            return TRUE;
        case IDC_DELETE_FOLDER:
            DeleteMirrorFolder(data);
            return TRUE;
        case IDC_SERVICE_DOCUMENTS_LIST:
        case IDC_SERVICE_DRIVE:
        case IDC_SERVICE_WEBDAV:
            // Each choice is a group of its own (its boxes follow it in tab order): the one
            // clicked has checked itself, the others are cleared here.
            for (ServiceKind service : SERVICES)
                CheckFlag(dialog, ServiceButton(service), ServiceButton(service) == LOWORD(wParam));
            UpdateServiceControls(data);
            return TRUE;
        case IDC_SIGN_IN:
            SignInToDrive(data);
            return TRUE;
        case IDC_SIGN_OUT:
            SignOutOfDrive(data);
            return TRUE;
        case IDC_DAV_TEST:
        case IDC_DAV_SIGN_IN:
        case IDC_DAV_SIGN_OUT:
            PressDavButton(data, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
        }
    case WM_DESTROY:
        if (data.hwndDialog == dialog)
            data.hwndDialog = data.hwndFolderList = nullptr;
        return FALSE;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDC_MIRROR_LIST && header->code == LVN_GETDISPINFOW)
            AnswerDisplayRequest(data, *reinterpret_cast<NMLVDISPINFOW*>(lParam));
        return TRUE;
    }
    default:
        return FALSE;
    }
}
