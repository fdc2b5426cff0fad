/*
 * Drives a main window inside the test process: settings and account are stored first, then
 * messages are sent to the window as a user's actions would send them, and the list, the toolbar
 * and the emulator's log are read back. Work that continues after a message needs a running
 * message loop, so the waits pump until a state holds or the time is up. SetUp creates no window;
 * OpenWindow must come before any helper that uses one.
 */
#include "tests/shell/window_fixture.h"

#include "shell/startup.h"
#include "tests/support/drive_account.h"

#include <commctrl.h>

void MainWindowTest::SetUp()
{
    ServiceTest::SetUp();
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD);
    CSettings& settings = GetSettings();
    settings.SaveFlags(); // not a first start: no mirror folder is seeded
    LoadConfiguration();
    ScaleRetryWaits(0);

    localAppData = files.MakeFolder(L"LocalAppData");
    // The size is in bytes and includes the closing null: a path of 10 characters takes 22.
    CUserKey(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders")
        .PutValue(L"Local AppData", REG_EXPAND_SZ, localAppData.c_str(),
                  static_cast<DWORD>((localAppData.size() + 1) * sizeof(wchar_t)));
}

void MainWindowTest::ScaleRetryWaits(DWORD percent)
{
    settingsKey.PutDword(L"RetryWaitPercent", percent);
    LoadRetryPolicy();
}

std::wstring MainWindowTest::StoreDriveAccount()
{
    // Signs in at the emulator for real credentials, stores them, and points all three hosts at
    // the emulator. LoadConfiguration comes last, after everything it has to pick up is stored.
    CDriveCredentials credentials = SignInToDrive(emulator).credentials;
    CSettings& settings = GetSettings();
    settings.Load();
    settings.service = SERVICE_DRIVE;
    settings.driveUser = EMULATOR_ACCOUNT;
    settings.driveClientId = credentials.clientId;
    settings.driveClientSecret = credentials.clientSecret;
    settings.driveRefreshToken = credentials.refreshToken;
    settings.SaveService();
    settings.SaveDriveAccount();
    for (const wchar_t* name : {L"DriveHost", L"SignInHost", L"TokenHost"})
        settingsKey.PutString(name, emulator.Host());
    ScaleBackOff(1);
    LoadConfiguration();
    return credentials.refreshToken;
}

void MainWindowTest::ScaleBackOff(DWORD percent)
{
    settingsKey.PutDword(L"DriveBackoffPercent", percent);
}

void MainWindowTest::TearDown()
{
    CloseWindow();
    window.reset();
}

// Closes a window still open, so a test may call this again after changing settings. A failed
// ASSERT leaves only this function, not the test that called it.
void MainWindowTest::OpenWindow(int showCommand)
{
    CloseWindow();
    window = std::make_unique<CMainWindow>();
    ASSERT_TRUE(window->Create(GetModuleHandleW(nullptr), showCommand));
}

void MainWindowTest::CloseWindow()
{
    if (window == nullptr)
        return;
    if (window->run.busy)
        window->run.OnJobDone(true);
    if (IsWindow(window->hwnd))
        DestroyWindow(window->hwnd);
    // Messages still waiting are handled while the object exists; after the reset they would find
    // it gone.
    PumpFor(0);
    window.reset();
}

void MainWindowTest::StoreAccount(const std::wstring& user, const std::wstring& password, int premier)
{
    CSettings& settings = GetSettings();
    settings.Load();
    settings.googleUser = user;
    settings.password = password;
    settings.googlePremier = premier;
    settings.SaveAccount();
    settings.Load();
}

void MainWindowTest::Drop(const std::vector<std::wstring>& paths)
{
    // SendMessageW returns when the drop has been handled, but the files may still be being added,
    // hence the wait.
    SendMessageW(window->hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDropHandle(paths)), 0);
    WaitForAdded();
}

void MainWindowTest::WaitForAdded()
{
    // No further message: a run the batch started has not moved on.
    PumpEachUntil([&] { return window->postedHandoffs.empty() && !window->Adding(); });
}

void MainWindowTest::Command(int id)
{
    SendMessageW(window->hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

bool MainWindowTest::WaitForRunEnd(DWORD timeoutMs, const std::function<void()>& onPump)
{
    // Zero means not idle. More than 100 ms of idleness in a row is needed, so a short gap between
    // adding and running doesn't count as the end: idle at 5000, busy at 5060 and idle again at
    // 5200 ends after 5300.
    DWORD idleSince = 0;
    return PumpUntil(
        [&] {
            if (onPump)
                onPump();
            if (window->run.busy || window->Adding())
            {
                idleSince = 0;
                return false;
            }
            if (idleSince == 0)
                idleSince = GetTickCount();
            return GetTickCount() - idleSince > 100;
        },
        timeoutMs);
}

bool MainWindowTest::WaitForRequest(const std::string& part, DWORD timeoutMs)
{
    // Searches the whole log, so a request made earlier satisfies it at once; clear the log first
    // to wait for a new one. The part may span method and path.
    return PumpUntil(
        [&] {
            CJson log = emulator.Log();
            for (const CJson& request : log.AsArray())
                if ((request["method"].AsString() + " " + request["path"].AsString()).find(part) != std::string::npos)
                    return true;
            return false;
        },
        timeoutMs);
}

std::vector<std::string> MainWindowTest::Requests()
{
    std::vector<std::string> requests;
    CJson log = emulator.Log();
    for (const CJson& request : log.AsArray())
        requests.push_back(request["method"].AsString() + " " + request["path"].AsString());
    return requests;
}

int MainWindowTest::Rows()
{
    return static_cast<int>(SendMessageW(window->list.hwndList, LVM_GETITEMCOUNT, 0, 0));
}

std::wstring MainWindowTest::Cell(int row, int column)
{
    // Room for 511 characters and the null; a longer text is cut.
    wchar_t text[512] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(window->list.hwndList, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

int MainWindowTest::RowImage(int row)
{
    // Zeroed, so a row that doesn't exist gives image 0.
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    SendMessageW(window->list.hwndList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

std::vector<std::wstring> MainWindowTest::RowSummaries()
{
    std::vector<std::wstring> rows;
    // Columns 1, 2 and 4 joined by spaces, as in "* a.doc File matches server copy".
    for (int row = 0; row < Rows(); ++row)
        rows.push_back(Cell(row, 1) + L" " + Cell(row, 2) + L" " + Cell(row, 4));
    return rows;
}

std::wstring MainWindowTest::ButtonText(int command)
{
    wchar_t text[128] = {};
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_TEXT;
    info.pszText = text;
    info.cchText = 128;
    SendMessageW(window->hwndToolbar, TB_GETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info));
    std::wstring shown;
    for (size_t i = 0; text[i] != L'\0'; ++i)
    {
        // Drops the mark of an access key: "&Stop" gives "Stop", "A && B" gives "A & B". A single
        // "&" at the very end stays.
        if (text[i] == L'&' && text[i + 1] != L'\0')
            ++i; // "&&" shows one
        shown += text[i];
    }
    return shown;
}

bool MainWindowTest::ButtonEnabled(int command)
{
    return SendMessageW(window->hwndToolbar, TB_ISBUTTONENABLED, command, 0) != 0;
}

void MainWindowTest::SelectRows(const std::vector<int>& rows)
{
    // A state of zero under this mask clears both flags, and item -1 means all rows, so nothing of
    // an earlier selection remains.
    LVITEMW clear = {};
    clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(window->list.hwndList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
    for (int row : rows)
    {
        LVITEMW select = {};
        select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        select.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(window->list.hwndList, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&select));
        // Only one row can hold the focus, so it ends on the last one given, and the selection
        // mark with it.
        SendMessageW(window->list.hwndList, LVM_SETSELECTIONMARK, 0, row);
    }
}
