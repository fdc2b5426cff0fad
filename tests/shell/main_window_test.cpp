/*
 * Drives the application's main window with real window messages and checks what the user and the
 * settings store would see afterwards: titles, button states, column widths, dialogs and stored
 * values. The tests share the fixture's window, settings, temporary files and emulated service.
 * Settings that must apply from the start are prepared before OpenWindow, and the stored result is
 * often read after Command(ID_EXIT) or through a freshly loaded CSettings. Where a command opens a
 * modal dialog, a CDialogAnswer is created first, because the command does not return until that
 * dialog has been answered.
 */
#include "settings/autostart.h"
#include "tests/support/folder_cache.h"
#include "tests/shell/window_fixture.h"

#include <shlobj.h>

namespace
{
// The buffer holds 255 characters and a terminator, so a longer title comes back cut. It starts
// zeroed, so a window without text gives an empty string.
std::wstring Title(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// The Settings dialog's controls as a user leaves them, then OK.
void ConfirmSettings(HWND dialog, const wchar_t* user, const wchar_t* password, bool premier, bool startWithWindows)
{
    SetDlgItemTextW(dialog, IDC_EMAIL, user);
    SetDlgItemTextW(dialog, IDC_PASSWORD, password);
    // Both boxes are written either way, so false clears a box that was ticked before instead of
    // leaving it as it was.
    CheckDlgButton(dialog, IDC_PREMIER, premier ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_START_WITH_WINDOWS, startWithWindows ? BST_CHECKED : BST_UNCHECKED);
    PressButton(dialog, IDOK);
}
} // namespace

TEST_F(MainWindowTest, TitleToolbarAndLayout)
{
    OpenWindow();
    EXPECT_EQ(Title(window->hwnd), std::wstring(L"Paperlift by Ardvel Quenmoor - ") + EMULATOR_ACCOUNT);

    // The rows stand in toolbar order and are compared by index, so a button added or moved in the
    // toolbar needs the same change here and in the count of 9 below. Separators are the rows with
    // command 0.
    struct Button
    {
        int command;
        int image;
        const wchar_t* text;
        // Compares TBSTATE_ENABLED alone. A hidden button can still be enabled, as the Retry
        // failed row shows.
        bool enabled;
        BYTE style;
    } expected[] = {
        {ID_ADD_FILES, 5, L"Add files...", true, BTNS_AUTOSIZE | BTNS_DROPDOWN}, // its arrow: Add folder...
        {ID_UPLOAD, 0, L"Upload", false, BTNS_BUTTON},                           // one width for both of its texts
        {ID_RETRY_FAILED, 0, L"Retry failed", true, BTNS_AUTOSIZE},              // hidden without failed files
        {ID_CLEAR_LIST, 2, L"Clear list", true, BTNS_AUTOSIZE},
        {ID_SETTINGS, 3, L"Settings...", true, BTNS_AUTOSIZE},
        {0, 0, L"", true, BTNS_SEP},
        {ID_CONVERT_DOCUMENTS, I_IMAGENONE, L"Convert documents", true, BTNS_AUTOSIZE | BTNS_CHECK},
        {0, 0, L"", true, BTNS_SEP},
        {ID_EXIT, 4, L"Exit", true, BTNS_AUTOSIZE},
    };
    // Stops the test on a wrong count, because the loop would otherwise compare rows with the
    // wrong buttons.
    ASSERT_EQ(SendMessageW(window->hwndToolbar, TB_BUTTONCOUNT, 0, 0), 9);
    EXPECT_TRUE(window->GetButtonState(ID_RETRY_FAILED) & TBSTATE_HIDDEN);
    for (int i = 0; i < 9; ++i)
    {
        TBBUTTON button = {};
        SendMessageW(window->hwndToolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
        EXPECT_EQ(button.idCommand, expected[i].command) << i;
        EXPECT_EQ(button.fsStyle, expected[i].style) << i;
        EXPECT_EQ((button.fsState & TBSTATE_ENABLED) != 0, expected[i].enabled) << i;
        // Separators are left out here: for them the toolbar uses iBitmap as a width, not as an
        // image index, and they have no text.
        if (expected[i].command != 0)
        {
            EXPECT_EQ(button.iBitmap, expected[i].image) << i;
            EXPECT_EQ(ButtonText(expected[i].command), expected[i].text) << i;
        }
    }
    EXPECT_TRUE(window->GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED);

    // Upload and Stop take the same room: the buttons right of it stay where they are.
    auto rect = [&](int command) {
        RECT r = {};
        // TB_GETRECT takes the command ID, unlike TB_GETBUTTON above, which takes the index. A
        // button that is not found leaves the rectangle at zero.
        SendMessageW(window->hwndToolbar, TB_GETRECT, command, reinterpret_cast<LPARAM>(&r));
        return r;
    };
    // Measured while idle, before the busy flag changes, so that the Stop state has something to
    // be compared with.
    RECT upload = rect(ID_UPLOAD), clear = rect(ID_CLEAR_LIST);
    // The flag is set by hand and no upload runs. UpdateUploadButton carries it over to the button
    // text and the window property, so it has to follow each change of the flag.
    window->run.busy = true;
    window->UpdateUploadButton();
    EXPECT_EQ(ButtonText(ID_UPLOAD), L"Stop");
    EXPECT_EQ(rect(ID_UPLOAD).right, upload.right);
    EXPECT_EQ(rect(ID_CLEAR_LIST).left, clear.left);
    // What the installer looks at before it closes a running instance.
    EXPECT_NE(GetPropW(window->hwnd, UPLOADING_PROPERTY), nullptr);
    window->run.busy = false;
    window->UpdateUploadButton();
    EXPECT_EQ(GetPropW(window->hwnd, UPLOADING_PROPERTY), nullptr);
    SIZE textSize = {};
    HDC dc = GetDC(window->hwndToolbar);
    // A DC from GetDC starts with the system font, so the toolbar's own font is selected to get
    // the width the button really draws. The previous font is put back before the DC is released.
    HGDIOBJ font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window->hwndToolbar, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(dc, L"Upload", 6, &textSize);
    SelectObject(dc, font);
    ReleaseDC(window->hwndToolbar, dc);
    // 15 is the width of a toolbar image at 96 dpi, so the button has to be wider than image and
    // text side by side.
    EXPECT_GT(upload.right - upload.left, textSize.cx + 15) << "the text and the image do not fit";

    // The tooltip: only Convert documents has one, shown as its four lines.
    NMTTDISPINFOW tip = {};
    // The notification is built as the tooltip control would send it, so the window's handler runs
    // without a mouse hovering over the button.
    tip.hdr.hwndFrom = reinterpret_cast<HWND>(SendMessageW(window->hwndToolbar, TB_GETTOOLTIPS, 0, 0));
    tip.hdr.code = TTN_GETDISPINFOW;
    tip.hdr.idFrom = ID_CONVERT_DOCUMENTS;
    SendMessageW(window->hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip));
    ASSERT_NE(tip.lpszText, nullptr);
    // Copied before another notification is sent, so the checks do not depend on how long the
    // handler's pointer stays good.
    std::wstring tipText = tip.lpszText;
    EXPECT_EQ(tipText.rfind(L"Switches on document conversion into the Google format when down\n", 0), 0u);
    EXPECT_EQ(std::count(tipText.begin(), tipText.end(), L'\n'), 3);
    // A tooltip breaks its text at newlines only once a maximum width has been set; without one
    // the control reports -1.
    EXPECT_GT(SendMessageW(tip.hdr.hwndFrom, TTM_GETMAXTIPWIDTH, 0, 0), 0);
    NMTTDISPINFOW other = tip;
    // Reset to null, because the copy still carries the first answer. Anything found here
    // afterwards would come from the handler.
    other.lpszText = nullptr;
    other.hdr.idFrom = ID_UPLOAD;
    SendMessageW(window->hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(other.lpszText, nullptr);

    // Resizing keeps the toolbar 28 pixels high across the width, the details 66 pixels high
    // above the status bar; the list takes the rest, and File and Status share its gain.
    RECT client, toolbar, list;
    GetClientRect(window->hwnd, &client);
    auto width = [&](int column) { return ListView_GetColumnWidth(window->list.hwndList, column); };
    int file = width(COLUMN_FILE), status = width(COLUMN_STATUS);
    // A client rectangle starts at 0, so its right edge is also its width.
    int defaultWidth = client.right;
    SetWindowPos(window->hwnd, nullptr, 0, 0, 700, 420, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window->hwnd, &client);
    EXPECT_GT(width(COLUMN_FILE), file);
    EXPECT_GT(width(COLUMN_STATUS), status);
    // Checks the sum rather than the two shares, which depend on rounding: if the client area
    // gains 150 pixels, the two columns together gain exactly 150.
    EXPECT_EQ(width(COLUMN_FILE) + width(COLUMN_STATUS), file + status + client.right - defaultWidth);
    GetWindowRect(window->hwndToolbar, &toolbar);
    GetWindowRect(window->list.hwndList, &list);
    EXPECT_EQ(toolbar.bottom - toolbar.top, 28);
    EXPECT_EQ(toolbar.right - toolbar.left, client.right);
    RECT details, totals;
    GetWindowRect(window->details.hwndText, &details);
    GetWindowRect(window->details.hwndTotals, &totals);
    EXPECT_EQ(details.bottom - details.top, 66);
    // These edges are all in screen coordinates, so they can be compared directly. Equal edges
    // mean that list, details and totals touch without gap or overlap.
    EXPECT_EQ(details.top, list.bottom);
    EXPECT_EQ(totals.top, details.bottom);
    // The list gets the remainder. With a client height of 380 and a status bar of 22, for
    // example, that would be 380 - 28 - 66 - 22 = 264.
    EXPECT_EQ(list.bottom - list.top, client.bottom - 28 - 66 - (totals.bottom - totals.top));
    EXPECT_EQ(list.right - list.left, client.right);

    // The window does not get so small that toolbar buttons disappear.
    SetWindowPos(window->hwnd, nullptr, 0, 0, 120, 60, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window->hwnd, &client);
    RECT exit = {};
    SendMessageW(window->hwndToolbar, TB_GETRECT, ID_EXIT, reinterpret_cast<LPARAM>(&exit));
    // Exit is the last button, so if its right edge fits, the ones to its left fit too.
    EXPECT_GE(client.right, exit.right);
    // Toolbar and details take 28 and 66, which leaves at least 80 pixels for the list and the
    // status bar together.
    EXPECT_GE(client.bottom, 28 + 80 + 66);
    // The defaults are 150 for Status and 250 for File, so the lower limits are 75 and 125 even
    // when the window has no room for them.
    EXPECT_GE(width(COLUMN_STATUS), 75) << "never below half its default";
    EXPECT_GE(width(COLUMN_FILE), 125);
}

// Closing hides the window and keeps the program running. The balloon flag changes in memory at
// once but reaches the store only through Exit, which is why it is read there once before and once
// after.
TEST_F(MainWindowTest, ClosingHidesWithAOneTimeBalloonRememberedAtAnOrderlyExit)
{
    OpenWindow();
    SendMessageW(window->hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window->hwnd));
    EXPECT_FALSE(IsWindowVisible(window->hwnd));
    EXPECT_EQ(window->tray.lastBalloonText,
              L"The application keeps working. You may click this icon to restore the application window");
    EXPECT_EQ(GetSettings().minimizeBalloonShowed, 1);
    EXPECT_EQ(settingsKey.Number(L"MinimizeBalloonShowed"), 0u); // stored only at exit

    // Emptied so that a second balloon would leave its text here. The window is shown again first,
    // so the next close is a real one.
    window->tray.lastBalloonText.clear();
    ShowWindow(window->hwnd, SW_SHOW);
    SendMessageW(window->hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(window->tray.lastBalloonText.empty());

    Command(ID_EXIT); // not busy: no question
    EXPECT_FALSE(IsWindow(window->hwnd));
    EXPECT_EQ(settingsKey.Number(L"MinimizeBalloonShowed"), 1u);
    EXPECT_EQ(settingsKey.Number(L"FirstStart"), 0u);
}

TEST_F(MainWindowTest, ExitAsksOnlyWhileBusy)
{
    OpenWindow();
    std::wstring path = files.Write(L"slow.doc", TestBytes(4000, 1));
    // The fault is in place before the drop starts the run. Its delay holds back the answer to the
    // upload's POST, so the run has to be busy still when each of the three questions is asked.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 60}});
    Drop({path});
    ASSERT_TRUE(window->run.busy);

    for (int answer : {IDNO, IDCANCEL})
    {
        // Must exist before the command, which blocks inside the message box until this answer
        // presses a button. A new one is made for each round because the answer differs.
        CDialogAnswer box(L"Paperlift by Ardvel Quenmoor", [answer](HWND dialog) { PressButton(dialog, answer); });
        Command(ID_EXIT);
        ASSERT_TRUE(box.Answered());
        EXPECT_EQ(box.text, L"Exiting application now will abort the current upload, are you sure ?");
        EXPECT_TRUE(IsWindow(window->hwnd));
        EXPECT_TRUE(window->run.busy);
    }
    CDialogAnswer yes(L"Paperlift by Ardvel Quenmoor", [](HWND dialog) { PressButton(dialog, IDYES); });
    Command(ID_EXIT);
    ASSERT_TRUE(yes.Answered());
    // The window object outlives its HWND, so the state of the run can still be read after the
    // exit.
    EXPECT_FALSE(window->run.busy);
    EXPECT_FALSE(IsWindow(window->hwnd));
}

TEST_F(MainWindowTest, ConvertDocumentsStaysOnWithoutAPremiumAccount)
{
    struct Case
    {
        // With 0 the click that switches conversion off is undone and 1 is stored; with 1 the
        // click holds and 0 is stored.
        int premier;
        bool checkedAfterClick;
    } cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases)
    {
        StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, c.premier);
        OpenWindow();
        // The check button toggles itself before the command arrives.
        window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED);
        Command(ID_CONVERT_DOCUMENTS);
        EXPECT_EQ((window->GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED) != 0, c.checkedAfterClick)
            << c.premier;
        // Exit ends this case's window, so the stored value is read after an orderly end and the
        // next case opens a new window with its own account.
        Command(ID_EXIT);
        EXPECT_EQ(settingsKey.Number(L"ConvertDocs"), c.checkedAfterClick ? 1u : 0u);
    }
    // A premium account that left conversion off starts with it off.
    GetSettings().Load();
    // Relies on the order of the cases: the last one ran with a premium account and left
    // conversion off, and that is what Load has just read.
    OpenWindow();
    EXPECT_FALSE(window->GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED);
}

// Runs the dialog several times on one window, and each step starts from what the previous one
// left. The values planted first show whether a step kept or dropped what belongs to the account.
TEST_F(MainWindowTest, SettingsCommandAppliesWhatChanged)
{
    OpenWindow();
    GetSettings().authToken = L"old token";
    GetSettings().executable = L"C:\\Tools\\App.exe";
    // Tree and listing are marked as known separately, so both are checked after each change that
    // should keep or drop them.
    window->run.folderCache.folders = KnownTree();
    window->run.folderCache.listing.known = true;

    // Cancel changes nothing.
    {
        CDialogAnswer cancel(L"Settings", [](HWND dialog) {
            // The address is edited before Cancel, so that there is a change to throw away.
            SetDlgItemTextW(dialog, IDC_EMAIL, L"other@example.com");
            PressButton(dialog, IDCANCEL);
        });
        EXPECT_EQ(window->OnSettingsCommand(), IDCANCEL);
        ASSERT_TRUE(cancel.Answered());
        EXPECT_EQ(GetSettings().googleUser, EMULATOR_ACCOUNT);
        EXPECT_EQ(GetSettings().authToken, L"old token");
    }
    // Only the password changes: the token stays, the start entry is not touched.
    {
        CDialogAnswer ok(L"Settings",
                         [](HWND dialog) { ConfirmSettings(dialog, EMULATOR_ACCOUNT, L"new secret", false, false); });
        EXPECT_EQ(window->OnSettingsCommand(), IDOK);
        ASSERT_TRUE(ok.Answered());
        EXPECT_EQ(GetSettings().authToken, L"old token");
        EXPECT_TRUE(TreeKnown(window->run.folderCache));
        EXPECT_TRUE(window->run.folderCache.listing.known);
        EXPECT_FALSE(IsAutostartEnabled());
        // A second settings object loaded from the store shows that the password was written and
        // not just held in memory.
        CSettings stored;
        stored.Load();
        EXPECT_EQ(stored.password, L"new secret");
    }
    // A new address, premium on and start with Windows on.
    {
        CDialogAnswer ok(L"Settings",
                         [](HWND dialog) { ConfirmSettings(dialog, L"new@example.com", L"pw", true, true); });
        EXPECT_EQ(window->OnSettingsCommand(), IDOK);
        ASSERT_TRUE(ok.Answered());
        EXPECT_TRUE(GetSettings().authToken.empty());
        // What was read of the other account is read afresh.
        EXPECT_FALSE(TreeKnown(window->run.folderCache));
        EXPECT_FALSE(window->run.folderCache.listing.known);
        EXPECT_EQ(Title(window->hwnd), L"Paperlift by Ardvel Quenmoor - new@example.com");
        // Switching premium on releases the button from its forced state and leaves it unchecked.
        // The next step relies on this to tell a change of premium from an unchanged one.
        EXPECT_FALSE(window->GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED);
        EXPECT_TRUE(IsAutostartEnabled());
    }
    // Premium unchanged keeps the toggle; premium off forces conversion on; an empty address.
    {
        // Checked is the opposite of what switching premium on leaves, so a dialog that wrongly
        // treated premium as newly switched on would clear it.
        window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED | TBSTATE_CHECKED);
        CDialogAnswer ok(L"Settings",
                         [](HWND dialog) { ConfirmSettings(dialog, L"new@example.com", L"pw", true, true); });
        window->OnSettingsCommand();
        ASSERT_TRUE(ok.Answered());
        EXPECT_TRUE(window->GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED);

        // Unchecked by hand first, so the check mark found below can only come from switching
        // premium off.
        window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED);
        CDialogAnswer off(L"Settings", [](HWND dialog) { ConfirmSettings(dialog, L"", L"", false, false); });
        window->OnSettingsCommand();
        ASSERT_TRUE(off.Answered());
        EXPECT_TRUE(window->GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED);
        EXPECT_EQ(Title(window->hwnd), L"Paperlift by Ardvel Quenmoor");
        EXPECT_FALSE(IsAutostartEnabled());
    }
}

TEST_F(MainWindowTest, MirrorFoldersAreSavedOnlyWhenEdited)
{
    CSettings& settings = GetSettings();
    settings.mirrorFolders = {L"C:\\Work", L"D:\\Other"};
    settings.SaveMirrorFolders();
    OpenWindow();
    // Memory now holds three folders and the store two. This difference shows whether OK wrote the
    // list.
    settings.mirrorFolders = {L"C:\\Work", L"D:\\Other", L"E:\\In memory only"};

    CDialogAnswer untouched(L"Settings", [](HWND dialog) { PressButton(dialog, IDOK); });
    window->OnSettingsCommand();
    ASSERT_TRUE(untouched.Answered());
    CSettings stored;
    stored.Load();
    // Still two: OK without an edit to the list did not write the three folders from memory.
    EXPECT_EQ(stored.mirrorFolders.size(), 2u);

    CDialogAnswer edited(L"Settings", [](HWND dialog) {
        // Marks the first row, C:\Work, as the one to delete.
        SendMessageW(GetDlgItem(dialog, IDC_MIRROR_LIST), LVM_SETSELECTIONMARK, 0, 0);
        PressButton(dialog, IDC_DELETE_FOLDER);
        PressButton(dialog, IDOK);
    });
    window->OnSettingsCommand();
    ASSERT_TRUE(edited.Answered());
    stored.Load();
    // The whole list in memory is written, not just the deletion: three folders less the first
    // leaves D:\Other and the one that was never stored. The stored count is 2 before and after,
    // so the contents are compared and not the size.
    EXPECT_EQ(stored.mirrorFolders, std::vector<std::wstring>({L"D:\\Other", L"E:\\In memory only"}));
}

TEST_F(MainWindowTest, AFirstStartSeedsTheDocumentsFolderOnce)
{
    // Without a stored value, Load yields firstStart 1, which the assertion below makes sure of.
    settingsKey.DeleteValue(L"FirstStart");
    GetSettings().Load();
    ASSERT_EQ(GetSettings().firstStart, 1);

    wchar_t documents[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, documents, CSIDL_PERSONAL, FALSE);
    OpenWindow();
    EXPECT_EQ(GetSettings().mirrorFolders, std::vector<std::wstring>({documents}));
    Command(ID_EXIT);
    EXPECT_EQ(settingsKey.Number(L"FirstStart"), 0u);

    // An empty list is stored on purpose. It has to stay empty at the next start, so seeding
    // depends on the first-start flag and not on the list having no entries.
    GetSettings().mirrorFolders.clear();
    GetSettings().SaveMirrorFolders();
    GetSettings().Load();
    OpenWindow();
    EXPECT_TRUE(GetSettings().mirrorFolders.empty());
}

// Sends WM_DPICHANGED with a suggested rectangle, so one monitor is enough to go from 100 % to 150
// %, back, and then to 200 %. The lambdas read every size afresh from the controls, since images
// and widths change with each move.
TEST_F(MainWindowTest, AMonitorOfAnotherDpiScalesTheToolbarTheListAndTheirImages)
{
    OpenWindow();
    auto columns = [&] {
        std::vector<int> widths;
        for (int column = 0; column < 5; ++column)
            widths.push_back(static_cast<int>(SendMessageW(window->list.hwndList, LVM_GETCOLUMNWIDTH, column, 0)));
        return widths;
    };
    auto imageSize = [](HIMAGELIST images) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(images, &cx, &cy);
        return std::make_pair(cx, cy);
    };
    auto toolbarImages = [&] {
        return imageSize(reinterpret_cast<HIMAGELIST>(SendMessageW(window->hwndToolbar, TB_GETIMAGELIST, 0, 0)));
    };
    auto statusImages = [&] {
        return imageSize(
            reinterpret_cast<HIMAGELIST>(SendMessageW(window->list.hwndList, LVM_GETIMAGELIST, LVSIL_SMALL, 0)));
    };
    // The toolbar's band: the list starts below it (the control itself takes the height
    // its buttons need, within the band).
    auto band = [&] {
        RECT rect = {};
        GetWindowRect(window->list.hwndList, &rect);
        // The list's top edge comes in screen coordinates. Mapped into the client area, it is the
        // height of the band above the list.
        POINT top = {rect.left, rect.top};
        ScreenToClient(window->hwnd, &top);
        return top.y;
    };
    auto buttonWidth = [&](int command) {
        RECT rect = {};
        SendMessageW(window->hwndToolbar, TB_GETRECT, command, reinterpret_cast<LPARAM>(&rect));
        return rect.right - rect.left;
    };
    // The rectangle is taken by value, so it has an address to send and stays valid until the
    // synchronous SendMessageW returns.
    auto moveTo = [&](UINT dpi, RECT suggested) {
        SendMessageW(window->hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    };
    // The expected sizes below are those of 96 dpi, so there is no point in going on from another
    // scale.
    ASSERT_EQ(window->dpi, 96u);
    // File and Status fill what the others and a scroll bar leave, in the proportion of their
    // default widths (250 and 150).
    EXPECT_EQ(columns(), std::vector<int>({20, 30, 248, 75, 148}));
    EXPECT_EQ(toolbarImages(), std::make_pair(15, 15));
    EXPECT_EQ(statusImages(), std::make_pair(15, 15));
    LONG uploadWidth = buttonWidth(ID_UPLOAD);

    // Moved to a monitor at 150 %: the window takes the suggested rectangle.
    moveTo(144, {100, 80, 100 + 825, 80 + 450});
    RECT rect = {};
    GetWindowRect(window->hwnd, &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 80);
    EXPECT_EQ(rect.right - rect.left, 825);
    EXPECT_EQ(rect.bottom - rect.top, 450);
    EXPECT_EQ(band(), 42);
    // 20, 30 and 75 times 1.5 give 30, 45 and 112.5, rounded up to 113. File and Status share the
    // remaining 597 pixels as 250 to 150, which gives 373 and 224.
    EXPECT_EQ(columns(), std::vector<int>({30, 45, 373, 113, 224}));
    // 15 times 1.5 is 22.5, rounded up to 23.
    EXPECT_EQ(toolbarImages(), std::make_pair(23, 23));
    EXPECT_EQ(statusImages(), std::make_pair(23, 23));
    LONG scaledUploadWidth = buttonWidth(ID_UPLOAD);
    // Just wider, not exactly 1.5 times, because text does not scale to the pixel.
    EXPECT_GT(scaledUploadWidth, uploadWidth);
    EXPECT_EQ(ButtonText(ID_UPLOAD), L"Upload");
    window->run.busy = true;
    window->UpdateUploadButton();
    // The common width for Upload and Stop has to be worked out again for the new scale, or the
    // buttons to the right would move when a run starts.
    EXPECT_EQ(buttonWidth(ID_UPLOAD), scaledUploadWidth) << "Stop and Upload differ";
    window->run.busy = false;
    window->UpdateUploadButton();

    // Back at 100 %, everything has its first size again.
    moveTo(96, {0, 0, 550, 300});
    EXPECT_EQ(band(), 28);
    RECT toolbar = {};
    GetWindowRect(window->hwndToolbar, &toolbar);
    EXPECT_EQ(toolbar.bottom - toolbar.top, 28);
    EXPECT_EQ(columns(), std::vector<int>({20, 30, 248, 75, 148}));
    EXPECT_EQ(toolbarImages(), std::make_pair(15, 15));
    // An exact match with the first measurement shows that sizes are derived from the dpi and do
    // not drift through repeated rounding.
    EXPECT_EQ(buttonWidth(ID_UPLOAD), uploadWidth);

    moveTo(192, {0, 0, 1100, 600});
    EXPECT_EQ(band(), 56);
    // The fixed columns double to 40, 60 and 150, and the 800 pixels left split into 500 and 300.
    EXPECT_EQ(columns(), std::vector<int>({40, 60, 500, 150, 300}));
    EXPECT_EQ(toolbarImages(), std::make_pair(30, 30));
    EXPECT_EQ(statusImages(), std::make_pair(30, 30));
}

namespace
{
// Callback for EnumWindows; context points to the vector that receives the matches. #32770 is the
// system's class for dialogs. The process check keeps out a dialog with the same caption that
// belongs to another program.
BOOL CALLBACK CollectSettingsDialog(HWND window, LPARAM context)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[64] = {}, caption[64] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, caption, 64);
    if (process == GetCurrentProcessId() && wcscmp(className, L"#32770") == 0 && wcscmp(caption, L"Settings") == 0)
        reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    // Goes on after a match, so a second Settings dialog is counted too.
    return TRUE;
}

// Every Settings dialog of this process, the topmost first.
std::vector<HWND> SettingsDialogs()
{
    std::vector<HWND> dialogs;
    // EnumWindows returns after the last callback, so passing the address of a local vector is
    // fine.
    EnumWindows(CollectSettingsDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}
} // namespace

TEST_F(MainWindowTest, ASecondSettingsRequestBringsTheOpenDialogForward)
{
    // Stored: an address without a password, premium, mirror folders, root upload, the Run entry.
    StoreAccount(EMULATOR_ACCOUNT, L"", 1);
    CSettings& settings = GetSettings();
    // Values that differ from an empty dialog are stored throughout, so a confirmation that wrote
    // blank or default controls would show up in the checks after each case.
    settings.enableMirrorFolders = 1;
    settings.rootUpload = 1;
    settings.mirrorFolders = {L"C:\\Work"};
    settings.SaveAccount();
    settings.SaveMirrorFolders();
    settings.executable = L"C:\\Tools\\App.exe";
    ASSERT_TRUE(SetAutostart(settings.executable, true));
    OpenWindow();
    HWND mainWindow = window->hwnd;
    std::wstring batch = files.Write(L"waiting.doc", "w");

    // The second request arrives while the first dialog runs: the tray menu's Settings...,
    // or a batch that finds no password.
    struct Case
    {
        const char* name;
        UINT message;
        bool drop;
    } cases[] = {{"tray menu", WM_COMMAND, false}, {"batch", WM_DROPFILES, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        size_t dialogsSeen = 0;
        // Runs while the first dialog is open inside Command(ID_SETTINGS) below. It sends the
        // second request, counts the dialogs and then closes what it found, which lets that
        // command return.
        CDialogAnswer answer(L"Settings", [&](HWND) {
            WPARAM wParam = c.drop ? reinterpret_cast<WPARAM>(MakeDropHandle({batch})) : MAKEWPARAM(ID_SETTINGS, 0);
            DWORD_PTR result = 0;
            // The time limit lets the test go on to count the dialogs if the main window's thread
            // does not answer, as it would not while a second modal dialog ran inside this
            // request.
            SendMessageTimeoutW(mainWindow, c.message, wParam, 0, SMTO_NORMAL, 3000, &result);
            std::vector<HWND> dialogs = SettingsDialogs();
            dialogsSeen = dialogs.size();
            for (HWND dialog : dialogs) // OK in each, as the user would
                PressButton(dialog, IDOK);
        });
        Command(ID_SETTINGS);
        ASSERT_TRUE(answer.Answered());
        // Counted inside the callback, because the dialogs are closed by the time the command
        // returns.
        EXPECT_EQ(dialogsSeen, 1u);

        CSettings stored;
        stored.Load();
        EXPECT_EQ(stored.googleUser, EMULATOR_ACCOUNT);
        EXPECT_EQ(stored.password, L"");
        EXPECT_EQ(stored.googlePremier, 1);
        EXPECT_EQ(stored.enableMirrorFolders, 1);
        EXPECT_EQ(stored.rootUpload, 1);
        EXPECT_EQ(stored.mirrorFolders, std::vector<std::wstring>({L"C:\\Work"}));
        EXPECT_TRUE(IsAutostartEnabled());
    }
    // The batch waits for Upload.
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 waiting.doc "}));
    // Confirming the dialog left the password empty, so the dropped file is listed without a run
    // being started.
    EXPECT_FALSE(window->run.busy);
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));
    // Removes the start entry made above, which other tests expect to be absent.
    SetAutostart(settings.executable, false);
}

TEST_F(MainWindowTest, ATrayClickRestoresAMinimisedWindow)
{
    OpenWindow();
    // In the second round the window is minimised and hidden as well, so the click has to both
    // show and restore it.
    for (bool closedToo : {false, true})
    {
        SCOPED_TRACE(closedToo ? "minimised, then closed" : "minimised");
        ShowWindow(window->hwnd, SW_MINIMIZE);
        if (closedToo)
            SendMessageW(window->hwnd, WM_CLOSE, 0, 0);
        // Closing hides the window without restoring it. If it were no longer minimised here, the
        // check after the click would prove nothing.
        ASSERT_TRUE(IsIconic(window->hwnd));
        // The message as the tray icon sends it: the icon's ID in wParam and the mouse event in
        // the low word of lParam.
        SendMessageW(window->hwnd, WM_APP_TRAYNOTIFY, IDR_TRAY_MENU, MAKELPARAM(WM_LBUTTONUP, 0));
        EXPECT_TRUE(IsWindowVisible(window->hwnd));
        EXPECT_FALSE(IsIconic(window->hwnd));
    }
}

TEST_F(MainWindowTest, TheColumnsFitTheWindowUnlessTheWidthsAreTheUsers)
{
    // More rows than the list shows: a vertical scroll bar, and still no horizontal one.
    OpenWindow();
    // Rows are put straight into the queue, without an upload. The list learns of them through
    // SetRowCount, and pumping messages then lets it settle before the styles are read.
    for (int i = 0; i < 40; ++i)
        window->queue.items.push_back(std::make_unique<CQueueItem>(0, files.Path(L"a.doc"), 0, 1));
    window->list.SetRowCount();
    PumpFor(100);
    HWND list = window->list.hwndList;
    EXPECT_TRUE(GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL);
    EXPECT_FALSE(GetWindowLongW(list, GWL_STYLE) & WS_HSCROLL);
    RECT inside = {};
    GetClientRect(list, &inside);
    int sum = 0;
    for (int column = 0; column <= COLUMN_STATUS; ++column)
        sum += ListView_GetColumnWidth(list, column);
    // The client area leaves out a visible scroll bar, so an exact match means the columns end
    // where the vertical bar begins.
    EXPECT_EQ(sum, inside.right) << "File and Status fill the room";
    window->ClearList();

    // Widths the user left are kept as they were.
    GetSettings().columnWidths = {20, 30, 300, 75, 100};
    // The window is opened anew because the widths have to be in the settings when its list is set
    // up.
    OpenWindow();
    for (int column = 0; column <= COLUMN_STATUS; ++column)
        EXPECT_EQ(ListView_GetColumnWidth(window->list.hwndList, column), GetSettings().columnWidths[column]);
}

TEST_F(MainWindowTest, AltAndALetterPressesTheToolbarButtonOfThatAccessKey)
{
    OpenWindow();
    struct Key
    {
        wchar_t letter;
        UINT command;
    } keys[] = {{L'a', ID_ADD_FILES},         {L'u', ID_UPLOAD}, {L'c', ID_CLEAR_LIST}, {L't', ID_SETTINGS},
                {L'v', ID_CONVERT_DOCUMENTS}, {L'x', ID_EXIT}};
    for (const Key& key : keys)
    {
        // TB_MAPACCELERATORW reports a match through its return value and writes the command here;
        // 0 is the ID of no button.
        UINT command = 0;
        EXPECT_TRUE(
            SendMessageW(window->hwndToolbar, TB_MAPACCELERATORW, key.letter, reinterpret_cast<LPARAM>(&command)))
            << static_cast<char>(key.letter);
        EXPECT_EQ(command, key.command) << static_cast<char>(key.letter);
    }
    // Retry failed ("Retry &failed") takes its key only while it is shown.
    UINT none = 0;
    EXPECT_FALSE(SendMessageW(window->hwndToolbar, TB_MAPACCELERATORW, L'f', reinterpret_cast<LPARAM>(&none)));
    // From the list, where the keyboard is: the system turns Alt+C into the window's key
    // menu command, which presses Clear list.
    Drop({files.Write(L"a.doc", "a")});
    // The run has to end first, so that exactly one finished row is there for Clear list to
    // remove.
    ASSERT_TRUE(WaitForRunEnd());
    ASSERT_EQ(Rows(), 1);
    SetFocus(window->list.hwndList);
    // Bit 29 of lParam says that Alt is held down, as in the message the keyboard would produce.
    SendMessageW(window->list.hwndList, WM_SYSCHAR, L'c', 1 << 29);
    EXPECT_EQ(Rows(), 0);
    // A key of no button does nothing, as before.
    SendMessageW(window->list.hwndList, WM_SYSCHAR, L'q', 1 << 29);
    EXPECT_TRUE(IsWindow(window->hwnd));
}

// One window goes from an expired Drive sign-in through sign-out to the other service and then to
// an unchanged OK. The caches are refilled before each dialog, because the step before has emptied
// them.
TEST_F(MainWindowTest, TheTitleAndTheCachesFollowTheServiceAndTheDriveAccount)
{
    CSettings& settings = GetSettings();
    settings.service = SERVICE_DRIVE;
    settings.driveUser = L"drive@example.com";
    settings.SaveService();
    settings.SaveDriveAccount();
    settings.Load();
    OpenWindow();
    // An address without its refresh token is a sign-in that the service ended.
    EXPECT_EQ(Title(window->hwnd), L"Paperlift by Ardvel Quenmoor - drive@example.com (Drive, sign-in expired)");

    auto fillCaches = [&] {
        window->run.cachedFolderId = L"folder";
        window->run.lastRemotePath = L"Tree";
        window->run.folderCache.folders = KnownTree();
        settings.authToken = L"documents token";
        settings.driveAccessToken = L"drive token";
    };
    auto expectCachesCleared = [&] {
        EXPECT_TRUE(window->run.cachedFolderId.empty());
        EXPECT_TRUE(window->run.lastRemotePath.empty());
        EXPECT_FALSE(TreeKnown(window->run.folderCache));
        EXPECT_TRUE(settings.authToken.empty());
        EXPECT_TRUE(settings.driveAccessToken.empty());
    };

    // Signed out of the expired sign-in (no refresh token: nothing to revoke), then the dialog
    // cancelled: the account is gone all the same.
    fillCaches();
    {
        CDialogAnswer signOut(L"Settings", [](HWND dialog) {
            PressButton(dialog, IDC_SIGN_OUT);
            PressButton(dialog, IDCANCEL);
        });
        // The result is Cancel although the account has changed, so the clean-up cannot depend on
        // OK.
        EXPECT_EQ(window->OnSettingsCommand(), IDCANCEL);
        ASSERT_TRUE(signOut.Answered());
    }
    expectCachesCleared();
    EXPECT_EQ(Title(window->hwnd), L"Paperlift by Ardvel Quenmoor") << "no trailing separator without an account";
    // Signing out drops the account but not the choice of service: 1 is still Drive.
    EXPECT_EQ(settingsKey.Number(L"Service"), 1u);

    // Back to the Documents List: its address again.
    fillCaches();
    {
        CDialogAnswer back(L"Settings", [](HWND dialog) {
            CheckRadioButton(dialog, IDC_SERVICE_DOCUMENTS_LIST, IDC_SERVICE_DRIVE, IDC_SERVICE_DOCUMENTS_LIST);
            // CheckRadioButton sets the marks without notifying the dialog, so the button is also
            // pressed to make the dialog react to the change.
            PressButton(dialog, IDC_SERVICE_DOCUMENTS_LIST);
            PressButton(dialog, IDOK);
        });
        EXPECT_EQ(window->OnSettingsCommand(), IDOK);
        ASSERT_TRUE(back.Answered());
    }
    expectCachesCleared();
    EXPECT_EQ(Title(window->hwnd), std::wstring(L"Paperlift by Ardvel Quenmoor - ") + EMULATOR_ACCOUNT);
    EXPECT_EQ(settingsKey.Number(L"Service"), 0u);

    // Nothing changed: nothing is dropped.
    fillCaches();
    {
        CDialogAnswer untouched(L"Settings", [](HWND dialog) { PressButton(dialog, IDOK); });
        window->OnSettingsCommand();
        ASSERT_TRUE(untouched.Answered());
    }
    // One value from the run and one token stand for the rest: an OK that changes neither service
    // nor account keeps what was read.
    EXPECT_EQ(window->run.cachedFolderId, L"folder");
    EXPECT_EQ(settings.driveAccessToken, L"drive token");
}
