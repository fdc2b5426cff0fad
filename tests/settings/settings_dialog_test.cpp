// Runs the real dialog 103 modally. Once it is shown, a test's script runs inside the
// dialog's own message loop, on the dialog's thread, and ends by clicking OK or Cancel.
#include "settings/settings_dialog.h"

#include "resources/resource.h"
#include "settings/settings.h"
#include "tests/support/dialog_layout.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Folders = std::vector<std::wstring>;

// Messages from WM_APP upwards are left to the application, so this number can't collide with one
// the system or a standard control sends to the dialog.
constexpr UINT WM_RUN_SCRIPT = WM_APP + 100;
// Points at a function object on RunDialog's stack, so it is valid only while that call's dialog
// is open and null otherwise. There is one slot, so a script can't open a second scripted dialog
// without replacing the script of the first.
const std::function<void(HWND)>* currentScript = nullptr;

// The settings dialog's procedure, plus one message that runs the test's script. The modal
// loop shows the dialog when its queue first runs empty; the script runs after that, when
// activation has settled the focus.
INT_PTR CALLBACK ScriptedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A nonzero wParam means the dialog is being shown, not hidden. The message is posted, not
    // sent: the script has to wait until the current handling is over. The show message itself
    // still goes on to SettingsDialogProc below.
    if (message == WM_SHOWWINDOW && wParam)
        PostMessageW(dialog, WM_RUN_SCRIPT, 0, 0);
    if (message == WM_RUN_SCRIPT)
    {
        (*currentScript)(dialog);
        // TRUE tells the dialog manager that the message was handled. The private message ends
        // here and does not reach SettingsDialogProc.
        return TRUE;
    }
    return SettingsDialogProc(dialog, message, wParam, lParam);
}

// BM_CLICK is sent, not posted, so the dialog has handled the resulting WM_COMMAND by the time
// this returns. That is why the tests can check the controls and the record on the very next line.
void Click(HWND dialog, int control)
{
    SendDlgItemMessageW(dialog, control, BM_CLICK, 0, 0);
}

// Compares with BST_CHECKED, so an indeterminate box would read as not checked.
bool Checked(HWND dialog, int control)
{
    return IsDlgButtonChecked(dialog, control) == BST_CHECKED;
}

// Reads at most 255 characters plus the terminator; a longer text would come back cut. The zeroed
// buffer makes an empty control, or one that can't be read, give an empty string.
std::wstring ControlText(HWND dialog, int control)
{
    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, control, text, 256);
    return text;
}

// The rows as the list view shows them: each text comes from LVN_GETDISPINFOW.
Folders ListRows(HWND dialog)
{
    // The rows are read from the control and not from the record, so comparing the result with
    // data.mirrorFolders shows whether the two have drifted apart.
    HWND list = GetDlgItem(dialog, IDC_MIRROR_LIST);
    Folders rows;
    int count = ListView_GetItemCount(list);
    for (int row = 0; row < count; ++row)
    {
        wchar_t text[MAX_PATH] = {};
        // This asks the list for column 0, and the list in turn asks the dialog for the text. A
        // row the dialog leaves unanswered therefore shows up as a wrong or empty string in the
        // result.
        ListView_GetItemText(list, row, 0, text, MAX_PATH);
        rows.push_back(text);
    }
    return rows;
}

// As a click on the row does: selected, focused and the selection mark.
void SelectRow(HWND dialog, int row)
{
    HWND list = GetDlgItem(dialog, IDC_MIRROR_LIST);
    // The last argument is the mask of the states to change, the one before it their new values;
    // passing both flags twice switches both on and leaves other states alone.
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Setting the item state from code does not move the selection mark, which a real click would.
    // Adding and deleting go by the mark, so without this line they would act as if no row had
    // been chosen.
    ListView_SetSelectionMark(list, row);
}

// Fixture for the tests that open the dialog. A test fills data, calls RunDialog with a script
// that looks at or works the controls, and then checks the result code and what the dialog left in
// data. The record is the one the dialog itself uses, so changes pass both ways without any
// copying.
class SettingsDialogTest : public testing::Test
{
  protected:
    // Runs once, before the first test of the suite. The window classes of the common controls
    // have to be registered before a dialog template that uses them is opened; otherwise creating
    // the dialog fails.
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
    }

    // The record outlives a single test, so it is put back to its defaults by assignment before
    // each one. Within a test nothing resets it between two runs of the dialog: loops that need a
    // clean record for each case assign a new one themselves.
    void SetUp() override { data = CSettingsDialogData(); }

    // Runs the dialog; script runs once it is shown, then closeWith is clicked.
    INT_PTR RunDialog(const std::function<void(HWND)>& script, int closeWith)
    {
        // The closing click sits in this wrapper, outside the test's script, so a script that
        // returns early still closes the dialog and RunDialog can't hang on it. Capturing by
        // reference is enough because DialogBoxParamW does not return before the dialog has ended.
        std::function<void(HWND)> scriptThenClose = [&](HWND dialog) {
            script(dialog);
            Click(dialog, closeWith);
        };
        // Has to be set before the dialog opens, since the procedure calls through this pointer
        // from within the modal loop.
        currentScript = &scriptThenClose;
        // Gives the value the dialog was ended with, IDOK or IDCANCEL in these tests. If the
        // dialog can't be created the script does not run and the result is neither of the two, so
        // tests that compare the result notice it.
        INT_PTR result =
            DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS), nullptr, ScriptedDialogProc, 0);
        currentScript = nullptr;
        return result;
    }

    // A reference to the shared record, not a copy: InsertMirrorFolder(data, ...) inside a script
    // and the dialog's own handlers work on the same object.
    CSettingsDialogData& data = GetSettingsDialogData();
};

// The program's manifest asks for them: the loader then takes comctl32 from the side-by-side
// assembly of version 6, not the version 5 in the system folder. (Wine's DllGetVersion and
// file version say 5.81 for both, so the assembly's folder is what tells.)
TEST_F(SettingsDialogTest, RunsWithVersion6OfTheCommonControls)
{
    wchar_t path[MAX_PATH] = {};
    // GetModuleHandleW finds only a module that is already loaded, and the full path then shows
    // which folder the loader took it from. The assertion stops the test when no path could be
    // read.
    ASSERT_GT(GetModuleFileNameW(GetModuleHandleW(L"comctl32.dll"), path, MAX_PATH), 0u);
    // The case of the folder's name can differ between systems, so the path is lowered before the
    // search. The name is looked for anywhere in the path because the processor architecture comes
    // before it.
    CharLowerW(path);
    EXPECT_NE(std::wstring(path).find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::wstring::npos)
        << testing::PrintToString(std::wstring(path));
}

// The password gets the focus in one case out of four: an address is stored and its password is
// missing. With no address the focus starts at the e-mail box, even if a password is there.
TEST_F(SettingsDialogTest, FocusGoesToThePasswordOnlyWhenAnAddressHasNone)
{
    struct Case
    {
        const wchar_t* user;
        const wchar_t* password;
        int focused;
    } cases[] = {
        {L"tester@example.com", L"", IDC_PASSWORD},
        {L"tester@example.com", L"secret", IDC_EMAIL},
        {L"", L"", IDC_EMAIL},
        {L"", L"secret", IDC_EMAIL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "user '" << c.user << "', password '" << c.password << "'");
        data.googleUser = c.user;
        data.password = c.password;
        // Starts at 0, which matches none of the expected controls, so a script that did not run
        // fails the check instead of passing with the value of the case before.
        int focused = 0;
        // GetFocus answers for the calling thread. It works here because the script runs on the
        // dialog's own thread; after RunDialog has returned the dialog and its focus are gone.
        RunDialog([&](HWND) { focused = GetDlgCtrlID(GetFocus()); }, IDCANCEL);
        EXPECT_EQ(focused, c.focused);
    }
}

// Compares the complete list of Tab stops for each service, so a control that is added, moved or
// left enabled by mistake breaks the comparison. A new control that takes Tab needs its place in
// the lists below.
TEST_F(SettingsDialogTest, TabFollowsTheLayoutFromTheServiceToOk)
{
    struct Case
    {
        ServiceKind service;
        // The boxes of the services not chosen are off, and skipped; so are the choices not
        // made, as in any group of radio buttons (their access keys reach them).
        std::vector<int> order;
    } cases[] = {
        {SERVICE_DOCUMENTS_LIST,
         {IDC_SERVICE_DOCUMENTS_LIST, IDC_EMAIL, IDC_PASSWORD, IDC_PREMIER, IDC_ENABLE_MIRROR, IDC_ADD_FOLDER,
          IDC_DELETE_FOLDER, IDC_MIRROR_LIST, IDC_RECREATE_FOLDERS, IDC_START_WITH_WINDOWS, IDOK, IDCANCEL}},
        {SERVICE_DRIVE,
         {IDC_SERVICE_DRIVE, IDC_SIGN_IN, IDC_CLIENT_ID, IDC_CLIENT_SECRET, IDC_KEEP_BOTH, IDC_ENABLE_MIRROR,
          IDC_ADD_FOLDER, IDC_DELETE_FOLDER, IDC_MIRROR_LIST, IDC_RECREATE_FOLDERS, IDC_START_WITH_WINDOWS, IDOK,
          IDCANCEL}},
        {SERVICE_WEBDAV,
         {IDC_SERVICE_WEBDAV, IDC_DAV_URL, IDC_DAV_USER, IDC_DAV_PASSWORD, IDC_DAV_TEST, IDC_DAV_SIGN_IN,
          IDC_ENABLE_MIRROR, IDC_ADD_FOLDER, IDC_DELETE_FOLDER, IDC_MIRROR_LIST, IDC_RECREATE_FOLDERS,
          IDC_START_WITH_WINDOWS, IDOK, IDCANCEL}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "service " << c.service);
        // A fresh record for each case: only the service differs, and sign-in state is at its
        // default. This is why the sign-out buttons are missing from the expected orders.
        data = CSettingsDialogData();
        data.service = c.service;
        RunDialog(
            [&](HWND dialog) {
                // Taken before the click further down, because choosing another service changes
                // which controls are enabled and with that the order.
                EXPECT_EQ(TabOrder(dialog), c.order);
                ExpectReadsTopToBottom(dialog);
                // The labels of the boxes that are off are drawn off too.
                HWND emailLabel = GetWindow(GetDlgItem(dialog, IDC_EMAIL), GW_HWNDPREV);
                EXPECT_EQ(IsWindowEnabled(emailLabel) != FALSE, c.service == SERVICE_DOCUMENTS_LIST);
                HWND addressLabel = GetWindow(GetDlgItem(dialog, IDC_DAV_URL), GW_HWNDPREV);
                EXPECT_EQ(IsWindowEnabled(addressLabel) != FALSE, c.service == SERVICE_WEBDAV);
                // Choosing another service by a click leaves it the only one chosen.
                Click(dialog, IDC_SERVICE_DRIVE);
                EXPECT_TRUE(Checked(dialog, IDC_SERVICE_DRIVE));
                EXPECT_FALSE(Checked(dialog, IDC_SERVICE_DOCUMENTS_LIST));
                EXPECT_FALSE(Checked(dialog, IDC_SERVICE_WEBDAV));
            },
            IDCANCEL);
    }
}

// A round trip: the record fills the controls, the script checks them, and OK writes the controls
// back into the record. Running it with all flags off and then all on catches a box that is stuck
// in either state.
TEST_F(SettingsDialogTest, ShowsTheRecordAndReadsItBackOnOk)
{
    struct Case
    {
        int flag; // every check box and the root-upload choice
    } cases[] = {{0}, {1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << c.flag);
        data = CSettingsDialogData();
        data.googleUser = L"tester@example.com";
        data.password = L"secret";
        data.googlePremier = data.enableMirrorFolders = data.startWithWindows = data.rootUpload = c.flag;
        data.mirrorFolders = {L"C:\\Users\\tester\\Documents", L"D:"};
        // Preset to 1 so that the check for 0 inside the script proves that opening the dialog
        // clears the mark, and does not just see the default value.
        data.mirrorFoldersChanged = 1; // left over from an earlier run

        INT_PTR result = RunDialog(
            [&](HWND dialog) {
                EXPECT_TRUE(IsWindowVisible(dialog));
                // #32770 is the system's window class for dialogs. The search by class and title
                // shows that the dialog can be found from outside under the title Settings.
                EXPECT_EQ(FindWindowW(L"#32770", L"Settings"), dialog);
                EXPECT_EQ(ControlText(dialog, IDC_EMAIL), L"tester@example.com");
                EXPECT_EQ(ControlText(dialog, IDC_PASSWORD), L"secret");
                EXPECT_EQ(Checked(dialog, IDC_PREMIER), c.flag == 1);
                EXPECT_EQ(Checked(dialog, IDC_ENABLE_MIRROR), c.flag == 1);
                EXPECT_EQ(Checked(dialog, IDC_START_WITH_WINDOWS), c.flag == 1);
                EXPECT_EQ(Checked(dialog, IDC_ROOT_UPLOAD), c.flag == 1);
                // The two upload choices are one setting: rootUpload 0 selects this button and 1
                // selects the other, so the expected value is the reverse of the line above.
                EXPECT_EQ(Checked(dialog, IDC_RECREATE_FOLDERS), c.flag == 0);
                EXPECT_EQ(ListRows(dialog), data.mirrorFolders);
                EXPECT_EQ(data.mirrorFoldersChanged, 0);
            },
            IDOK);

        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(data.googleUser, L"tester@example.com");
        EXPECT_EQ(data.password, L"secret");
        EXPECT_EQ(data.googlePremier, c.flag);
        EXPECT_EQ(data.enableMirrorFolders, c.flag);
        EXPECT_EQ(data.startWithWindows, c.flag);
        EXPECT_EQ(data.rootUpload, c.flag);
    }
}

// Starts from each of the two choices and clicks the other. rootUpload 0 has to come back as 1 and
// 1 as 0.
TEST_F(SettingsDialogTest, ClickingTheOtherChoiceKeepsExactlyOneAndTouchesNoCheckBox)
{
    for (int rootUpload : {0, 1})
    {
        SCOPED_TRACE(testing::Message() << "rootUpload " << rootUpload);
        data = CSettingsDialogData();
        data.rootUpload = rootUpload;
        // Set to 1 so that a click on a choice that also cleared this box would be noticed; with
        // the default the check could not tell.
        data.startWithWindows = 1;
        RunDialog(
            [&](HWND dialog) {
                Click(dialog, rootUpload ? IDC_RECREATE_FOLDERS : IDC_ROOT_UPLOAD);
                // Two booleans that differ mean that exactly one button is on, whichever it is.
                // The record is checked after OK to show that it is the right one.
                EXPECT_NE(Checked(dialog, IDC_ROOT_UPLOAD), Checked(dialog, IDC_RECREATE_FOLDERS));
                EXPECT_TRUE(Checked(dialog, IDC_START_WITH_WINDOWS));
            },
            IDOK);
        EXPECT_EQ(data.rootUpload, 1 - rootUpload);
        EXPECT_EQ(data.startWithWindows, 1);
    }
}

// The texts are stored without trimming or validation: leading, trailing and inner blanks survive,
// and OK accepts an empty address and password. The record is filled with other values first, so
// an edit that was not read would show.
TEST_F(SettingsDialogTest, OkTakesTheEditsAsTheyStand)
{
    struct Case
    {
        const wchar_t* user;
        const wchar_t* password;
    } cases[] = {
        {L"", L""},
        {L" new@example.com ", L" pass word "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "user '" << c.user << "'");
        data.googleUser = L"tester@example.com";
        data.password = L"secret";
        INT_PTR result = RunDialog(
            [&](HWND dialog) {
                SetDlgItemTextW(dialog, IDC_EMAIL, c.user);
                SetDlgItemTextW(dialog, IDC_PASSWORD, c.password);
            },
            IDOK);
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(data.googleUser, c.user);
        EXPECT_EQ(data.password, c.password);
    }
}

// Separates two kinds of change. Edits and check boxes live in the controls until OK, so Cancel
// drops them; the folder list is changed in the record at once, so Cancel does not take the added
// folders back.
TEST_F(SettingsDialogTest, CancelReadsNoControl)
{
    const Folders stored = {L"C:\\Stored"};
    data.googleUser = L"tester@example.com";
    data.mirrorFolders = stored;
    INT_PTR result = RunDialog(
        [&](HWND dialog) {
            SetDlgItemTextW(dialog, IDC_EMAIL, L"other@example.com");
            Click(dialog, IDC_PREMIER);
            // Writes to data.mirrorFolders immediately. After Cancel the record still holds both
            // new folders beside the stored one, which is why it is refilled below before the
            // dialog opens again.
            InsertMirrorFolder(data, L"C:\\One");
            InsertMirrorFolder(data, L"C:\\Two");
        },
        IDCANCEL);

    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(data.googleUser, L"tester@example.com");
    EXPECT_EQ(data.googlePremier, 0);
    // Add works on the record only; after Cancel the caller refills it from its own copy,
    // and the next opening shows that.
    data.mirrorFolders = stored;
    RunDialog([&](HWND dialog) { EXPECT_EQ(ListRows(dialog), stored); }, IDCANCEL);
}

TEST_F(SettingsDialogTest, AddInsertsAfterTheSelectionMarkOrAppends)
{
    struct Case
    {
        Folders before;
        int selected; // -1: no selection mark
        const wchar_t* chosen;
        Folders after;
    } cases[] = {
        {{L"C:\\A", L"C:\\B", L"C:\\C"}, 1, L"C:\\New", {L"C:\\A", L"C:\\B", L"C:\\New", L"C:\\C"}},
        {{L"C:\\A", L"C:\\B", L"C:\\C"}, 2, L"C:\\New", {L"C:\\A", L"C:\\B", L"C:\\C", L"C:\\New"}},
        {{L"C:\\A", L"C:\\B", L"C:\\C"}, -1, L"C:\\New", {L"C:\\A", L"C:\\B", L"C:\\C", L"C:\\New"}},
        {{}, -1, L"C:\\New", {L"C:\\New"}},
        {{L"C:\\A"}, -1, L"D:\\", {L"C:\\A", L"D:"}},
        {{L"C:\\A"}, -1, L"C:\\A", {L"C:\\A", L"C:\\A"}},
        {{L"C:\\A"}, -1, L"C:\\A\\Inner", {L"C:\\A", L"C:\\A\\Inner"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << ", chosen '" << c.chosen << "'");
        // Only the folders are set again for each case. mirrorFoldersChanged is still 1 from the
        // case before, but opening the dialog clears it, so the check for 1 below holds for the
        // insertion of this case.
        data.mirrorFolders = c.before;
        RunDialog(
            [&](HWND dialog) {
                // A newly opened list has no selection mark, so the cases with -1 need no step of
                // their own.
                if (c.selected >= 0)
                    SelectRow(dialog, c.selected);
                // Called directly with the folder instead of clicking Add, which lets the test
                // decide which folder was chosen.
                InsertMirrorFolder(data, c.chosen);
                EXPECT_EQ(data.mirrorFolders, c.after);
                EXPECT_EQ(ListRows(dialog), c.after);
                EXPECT_EQ(data.mirrorFoldersChanged, 1);
            },
            IDCANCEL);
    }
}

// An empty choice leaves the rows, the record and the changed mark as they were. A mark of 1 would
// report a change although the list is the same.
TEST_F(SettingsDialogTest, AnEmptyChoiceAddsNothing)
{
    data.mirrorFolders = {L"C:\\A"};
    RunDialog(
        [&](HWND dialog) {
            InsertMirrorFolder(data, L"");
            EXPECT_EQ(ListRows(dialog), Folders{L"C:\\A"});
            EXPECT_EQ(data.mirrorFoldersChanged, 0);
        },
        IDCANCEL);
    EXPECT_EQ(data.mirrorFolders, Folders{L"C:\\A"});
}

// Covers the first, middle and last row, because each leaves the remaining rows in a different
// arrangement. Without a mark the click removes nothing and the changed mark stays 0.
TEST_F(SettingsDialogTest, DeleteRemovesTheRowAtTheSelectionMark)
{
    struct Case
    {
        int selected; // -1: no selection mark
        Folders after;
        int changed;
    } cases[] = {
        {0, {L"C:\\B", L"C:\\C"}, 1},
        {1, {L"C:\\A", L"C:\\C"}, 1},
        {2, {L"C:\\A", L"C:\\B"}, 1},
        {-1, {L"C:\\A", L"C:\\B", L"C:\\C"}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected);
        data.mirrorFolders = {L"C:\\A", L"C:\\B", L"C:\\C"};
        RunDialog(
            [&](HWND dialog) {
                if (c.selected >= 0)
                    SelectRow(dialog, c.selected);
                Click(dialog, IDC_DELETE_FOLDER);
                EXPECT_EQ(data.mirrorFolders, c.after);
                EXPECT_EQ(ListRows(dialog), c.after);
                EXPECT_EQ(data.mirrorFoldersChanged, c.changed);
            },
            IDCANCEL);
    }
}

TEST_F(SettingsDialogTest, DeletingTheLastRowAgainAndAgainKeepsRowsAndRecordTogether)
{
    data.mirrorFolders = {L"C:\\A", L"C:\\B", L"C:\\C"};
    RunDialog(
        [&](HWND dialog) {
            SelectRow(dialog, 2);
            // Counts of folders left after each click: 3 become 2, 1 and 0, and the fourth click
            // meets an empty list. The row is selected once only, before the loop, so after a
            // deletion the mark has to land on a row that still exists for the next click to
            // remove one.
            for (size_t left : {2u, 1u, 0u, 0u})
            {
                Click(dialog, IDC_DELETE_FOLDER);
                EXPECT_EQ(data.mirrorFolders.size(), left);
                // Checked after each click, not just at the end: a row count that lags behind the
                // record would make the list ask for a folder that is no longer there.
                EXPECT_EQ(ListRows(dialog), data.mirrorFolders);
            }
        },
        IDCANCEL);
}

// The list can ask for the text of a row that the record does not have. The dialog must then leave
// the request alone instead of indexing past the end of the folders.
TEST_F(SettingsDialogTest, ADisplayRequestBeyondTheFoldersGetsNoText)
{
    data.mirrorFolders = {L"C:\\A"};
    RunDialog(
        [&](HWND dialog) {
            // A recognizable buffer of the test's own. The request counts as unanswered when
            // pszText still points to it afterwards; the characters in the buffer are not
            // compared.
            wchar_t untouched[] = L"untouched";
            NMLVDISPINFOW request = {};
            request.hdr.hwndFrom = GetDlgItem(dialog, IDC_MIRROR_LIST);
            request.hdr.idFrom = IDC_MIRROR_LIST;
            request.hdr.code = LVN_GETDISPINFOW;
            request.item.mask = LVIF_TEXT;
            // Rows count from 0, so with one folder stored this is the first index past the end.
            request.item.iItem = 1;
            request.item.pszText = untouched;
            // Sends the dialog the same notification the list would send, with the control's
            // identifier as wParam, because the real list would not ask for a row it doesn't have.
            SendMessageW(dialog, WM_NOTIFY, IDC_MIRROR_LIST, reinterpret_cast<LPARAM>(&request));
            EXPECT_EQ(request.item.pszText, untouched);
        },
        IDCANCEL);
}
} // namespace

// Checks two things for each label: that it ends close to its edit without overlapping it, and
// that its text, measured in the font it is drawn with, fits its width. A longer text or a changed
// font can break the second while the first still holds.
TEST_F(SettingsDialogTest, TheTwoLabelsReachTheirEditsSoTheirTextsFit)
{
    RunDialog(
        [](HWND dialog) {
            for (int editId : {IDC_EMAIL, IDC_PASSWORD})
            {
                SCOPED_TRACE(editId);
                HWND edit = GetDlgItem(dialog, editId);
                HWND label = GetWindow(edit, GW_HWNDPREV);
                RECT labelRect = {}, editRect = {};
                GetWindowRect(label, &labelRect);
                GetWindowRect(edit, &editRect);
                EXPECT_LE(labelRect.right, editRect.left);
                // Together with the line above this allows a gap of 0 to 6 pixels: for an edit
                // starting at 100 the label has to end between 94 and 100.
                EXPECT_GE(labelRect.right, editRect.left - 6);

                wchar_t text[64] = {};
                GetWindowTextW(label, text, 64);
                std::wstring shown;
                // An ampersand in a label's text marks the access key and is not drawn as a
                // character, so counting it would make the measured text too wide.
                for (const wchar_t* c = text; *c != L'\0'; ++c)
                    if (*c != L'&')
                        shown += *c;
                HDC dc = GetDC(label);
                // A device context from GetDC starts with the system's default font. The label's
                // own font has to be selected first, or the measured width would belong to a
                // different font than the one on screen.
                HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
                SIZE extent = {};
                GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
                // The former font goes back in before the context is released, so that the label's
                // font is not left selected in it.
                SelectObject(dc, old);
                ReleaseDC(label, dc);
                EXPECT_LE(extent.cx, labelRect.right - labelRect.left) << "the label cuts its text";
            }
        },
        IDCANCEL);
}

namespace
{
// The comparison turns the BOOL into a bool, so it can be compared with the flags in the case
// tables. A control missing from the dialog reads as not enabled.
bool Enabled(HWND dialog, int control)
{
    return IsWindowEnabled(GetDlgItem(dialog, control)) != FALSE;
}

// The group comes first, inside the dialog, and holds its controls; the dialog reads top to
// bottom.
void ExpectTheServiceGroupInPlace(HWND dialog)
{
    RECT mirror = {}, client = {}, group = {}, inside = {};
    GetWindowRect(GetDlgItem(dialog, IDC_ENABLE_MIRROR), &mirror);
    GetClientRect(dialog, &client);
    // GetClientRect counts from the dialog's own corner while GetWindowRect gives screen
    // coordinates. Both corners of the rectangle, hence 2 points, are moved to the screen so that
    // it can be compared with the group's.
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    GetWindowRect(GetDlgItem(dialog, IDC_SERVICE_GROUP), &group);
    EXPECT_LT(group.bottom, mirror.top);
    // A rectangle lies inside another when their intersection is the rectangle itself.
    // IntersectRect returns zero when nothing overlaps, so a group outside the dialog or without
    // any area fails as well.
    EXPECT_TRUE(IntersectRect(&inside, &group, &client) && EqualRect(&inside, &group));
    // The controls of the first two services and the choice for a changed file. Those of WebDAV
    // are checked against the group in their own test, so a control added to the group belongs in
    // one of the two lists.
    for (int control :
         {IDC_SERVICE_DOCUMENTS_LIST, IDC_EMAIL, IDC_PASSWORD, IDC_PREMIER, IDC_SERVICE_DRIVE, IDC_DRIVE_USER,
          IDC_SIGN_IN, IDC_SIGN_OUT, IDC_CLIENT_ID, IDC_CLIENT_SECRET, IDC_KEEP_BOTH, IDC_UPDATE_CHANGED})
    {
        RECT rect = {};
        GetWindowRect(GetDlgItem(dialog, control), &rect);
        EXPECT_TRUE(IntersectRect(&inside, &rect, &group) && EqualRect(&inside, &rect)) << control;
    }
    ExpectReadsTopToBottom(dialog);
}
} // namespace

// With Drive chosen, sign-in and sign-out exclude each other except after an expiry: then both are
// open, the user can sign in again or give the account up, and the name gets a prefix. With the
// other service both are off, but a stored Drive user is still shown.
TEST_F(SettingsDialogTest, TheServiceGroupEnablesTheControlsOfTheChosenService)
{
    struct Case
    {
        ServiceKind service;
        const wchar_t* user;
        bool expired; // the service ended the sign-in
        bool account; // e-mail and password
        bool signIn;  // Sign in and the client's edits
        bool signOut;
        const wchar_t* shown;
    } cases[] = {
        {SERVICE_DOCUMENTS_LIST, L"", false, true, false, false, L"Not signed in"},
        {SERVICE_DOCUMENTS_LIST, L"me@example.com", false, true, false, false, L"me@example.com"},
        {SERVICE_DRIVE, L"", false, false, true, false, L"Not signed in"},
        {SERVICE_DRIVE, L"me@example.com", false, false, false, true, L"me@example.com"},
        {SERVICE_DRIVE, L"me@example.com", true, false, true, true, L"Sign-in expired: me@example.com"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.service << " '" << c.user << "'" << (c.expired ? " expired" : ""));
        data = CSettingsDialogData();
        data.service = c.service;
        data.driveUser = c.user;
        data.driveSignInExpired = c.expired;
        data.driveClientId = L"id.apps.example.com";
        data.driveClientSecret = L"secret";
        RunDialog(
            [&](HWND dialog) {
                EXPECT_EQ(Checked(dialog, IDC_SERVICE_DRIVE), c.service == SERVICE_DRIVE);
                // Holds because the cases use just two services; a case with WebDAV would need a
                // comparison with SERVICE_DOCUMENTS_LIST itself.
                EXPECT_EQ(Checked(dialog, IDC_SERVICE_DOCUMENTS_LIST), c.service != SERVICE_DRIVE);
                EXPECT_EQ(Enabled(dialog, IDC_EMAIL), c.account);
                EXPECT_EQ(Enabled(dialog, IDC_PASSWORD), c.account);
                EXPECT_EQ(Enabled(dialog, IDC_SIGN_IN), c.signIn);
                EXPECT_EQ(Enabled(dialog, IDC_CLIENT_ID), c.signIn);
                EXPECT_EQ(Enabled(dialog, IDC_CLIENT_SECRET), c.signIn);
                EXPECT_EQ(Enabled(dialog, IDC_SIGN_OUT), c.signOut);
                EXPECT_EQ(ControlText(dialog, IDC_DRIVE_USER), c.shown);
                // The client's texts are expected in all cases, also where the edits are disabled:
                // disabling a box must not empty it.
                EXPECT_EQ(ControlText(dialog, IDC_CLIENT_ID), L"id.apps.example.com");
                EXPECT_EQ(ControlText(dialog, IDC_CLIENT_SECRET), L"secret");
                ExpectTheServiceGroupInPlace(dialog);
            },
            IDCANCEL);
    }
}

// Switches the service there and back in two runs. The controls must follow the click at once,
// while the record gets the new service when OK is clicked.
TEST_F(SettingsDialogTest, ChoosingDriveTurnsTheAccountOffAndOkReadsTheServiceAndClient)
{
    data.googleUser = L"tester@example.com";
    data.password = L"secret";
    INT_PTR result = RunDialog(
        [&](HWND dialog) {
            Click(dialog, IDC_SERVICE_DRIVE);
            EXPECT_FALSE(Enabled(dialog, IDC_EMAIL));
            EXPECT_FALSE(Enabled(dialog, IDC_PASSWORD));
            EXPECT_TRUE(Enabled(dialog, IDC_SIGN_IN));
            SetDlgItemTextW(dialog, IDC_CLIENT_ID, L"new.apps.example.com");
            SetDlgItemTextW(dialog, IDC_CLIENT_SECRET, L"new secret");
        },
        IDOK);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(data.service, SERVICE_DRIVE);
    EXPECT_EQ(data.driveClientId, L"new.apps.example.com");
    EXPECT_EQ(data.driveClientSecret, L"new secret");
    EXPECT_EQ(data.googleUser, L"tester@example.com"); // kept for a return to the other service
    EXPECT_EQ(data.password, L"secret");

    // Opens on the record the first run left, with Drive chosen, so this click really changes the
    // service. Resetting data in between would take the point out of it.
    RunDialog(
        [&](HWND dialog) {
            Click(dialog, IDC_SERVICE_DOCUMENTS_LIST);
            EXPECT_TRUE(Enabled(dialog, IDC_EMAIL));
            EXPECT_FALSE(Enabled(dialog, IDC_SIGN_IN));
        },
        IDOK);
    EXPECT_EQ(data.service, SERVICE_DOCUMENTS_LIST);
}

// Only Drive keeps a file's old versions: the choice is open with Drive chosen, shows the
// stored one with any service, and OK reads it.
TEST_F(SettingsDialogTest, TheChoiceForAChangedFileIsOpenWithDriveAlone)
{
    struct Case
    {
        ServiceKind service;
        int stored;
        bool open;
    } cases[] = {
        {SERVICE_DOCUMENTS_LIST, 1, false},
        {SERVICE_DRIVE, 0, true},
        {SERVICE_DRIVE, 1, true},
        {SERVICE_WEBDAV, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "service " << c.service << ", stored " << c.stored);
        // The stored choice is put in for services that keep it closed too, to show that a
        // disabled choice still displays the record's value.
        data = CSettingsDialogData();
        data.service = c.service;
        data.updateChangedFiles = c.stored;
        RunDialog(
            [&](HWND dialog) {
                EXPECT_EQ(Checked(dialog, IDC_UPDATE_CHANGED), c.stored == 1);
                EXPECT_EQ(Checked(dialog, IDC_KEEP_BOTH), c.stored == 0);
                EXPECT_EQ(Enabled(dialog, IDC_UPDATE_CHANGED), c.open);
                EXPECT_EQ(Enabled(dialog, IDC_KEEP_BOTH), c.open);
                HWND label = GetWindow(GetDlgItem(dialog, IDC_KEEP_BOTH), GW_HWNDPREV);
                EXPECT_EQ(IsWindowEnabled(label) != FALSE, c.open) << "its label, drawn as the choice is";
                // Choosing Drive opens it; the other choice is then read by OK.
                Click(dialog, IDC_SERVICE_DRIVE);
                EXPECT_TRUE(Enabled(dialog, IDC_UPDATE_CHANGED));
                // Picks whichever choice is not stored, so that the value OK reads differs from
                // the one put in: 1 has to become 0 and 0 has to become 1.
                Click(dialog, c.stored == 1 ? IDC_KEEP_BOTH : IDC_UPDATE_CHANGED);
                EXPECT_EQ(Checked(dialog, IDC_UPDATE_CHANGED), c.stored == 0);
            },
            IDOK);
        EXPECT_EQ(data.updateChangedFiles, c.stored == 1 ? 0 : 1);
    }
}

// The dialog signs in and out through the functions in data.driveActions. The test puts its own in
// their place, records what they are given and checks how the dialog shows a success and a
// failure.
TEST_F(SettingsDialogTest, SignInAndOutGoThroughTheShellsActionsAndShowTheirOutcome)
{
    struct Case
    {
        bool succeeds;
        const wchar_t* shownAfter;
    } cases[] = {{true, L"me@example.com"}, {false, L"Not signed in"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.succeeds);
        data = CSettingsDialogData();
        data.service = SERVICE_DRIVE;
        // Locals that the two functions fill by reference. They are declared outside the script
        // because they are checked after the dialog has closed.
        std::wstring givenId, givenSecret;
        int signOuts = 0;
        data.driveActions.signIn = [&](HWND owner, const std::wstring& id, const std::wstring& secret,
                                       std::wstring& user) {
            EXPECT_EQ(owner, data.hwndDialog);
            givenId = id;
            givenSecret = secret;
            // Filled in for the failing case as well: the dialog must go by the returned value and
            // keep showing Not signed in, although a name was handed back.
            user = L"me@example.com";
            return c.succeeds;
        };
        data.driveActions.signOut = [&](HWND) { ++signOuts; };
        RunDialog(
            [&](HWND dialog) {
                // Typed into the boxes but not yet in the record, since OK has not been clicked.
                // The sign-in has to be given the texts from the boxes, which the checks after the
                // run confirm.
                SetDlgItemTextW(dialog, IDC_CLIENT_ID, L"typed.apps.example.com");
                SetDlgItemTextW(dialog, IDC_CLIENT_SECRET, L"typed secret");
                Click(dialog, IDC_SIGN_IN);
                EXPECT_EQ(ControlText(dialog, IDC_DRIVE_USER), c.shownAfter);
                EXPECT_EQ(Enabled(dialog, IDC_SIGN_OUT), c.succeeds);
                EXPECT_EQ(Enabled(dialog, IDC_CLIENT_ID), !c.succeeds) << "the token belongs to its client";
                // After a failed sign-in there is nothing to sign out of. Returning here leaves
                // only the script; RunDialog still clicks Cancel.
                if (!c.succeeds)
                    return;
                Click(dialog, IDC_SIGN_OUT);
                EXPECT_EQ(signOuts, 1);
                EXPECT_EQ(ControlText(dialog, IDC_DRIVE_USER), L"Not signed in");
                EXPECT_TRUE(Enabled(dialog, IDC_SIGN_IN));
            },
            IDCANCEL);
        EXPECT_EQ(givenId, L"typed.apps.example.com");
        EXPECT_EQ(givenSecret, L"typed secret");
    }
}

// Unlike the Drive client's edits, the WebDAV edits stay open while signed in; being signed in
// only adds Sign out. A sign-in left in the record does not open Sign out while another service is
// chosen.
TEST_F(SettingsDialogTest, TheWebDavGroupFollowsTheChoiceAndLiesInsideTheServiceGroup)
{
    struct Case
    {
        ServiceKind service;
        bool signedIn;
        bool edits; // address, user, password, Test and Sign in
        bool signOut;
    } cases[] = {
        {SERVICE_DOCUMENTS_LIST, true, false, false},
        {SERVICE_DRIVE, true, false, false},
        {SERVICE_WEBDAV, false, true, false},
        {SERVICE_WEBDAV, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "service " << c.service << (c.signedIn ? ", signed in" : ""));
        data = CSettingsDialogData();
        data.service = c.service;
        data.davUrl = L"https://cloud.example.com/remote.php/dav/files/jane/";
        data.davUser = L"jane";
        data.davPassword = L"app password";
        data.davSignedIn = c.signedIn;
        RunDialog(
            [&](HWND dialog) {
                EXPECT_EQ(Checked(dialog, IDC_SERVICE_WEBDAV), c.service == SERVICE_WEBDAV);
                EXPECT_EQ(Checked(dialog, IDC_SERVICE_DOCUMENTS_LIST), c.service == SERVICE_DOCUMENTS_LIST);
                // The five controls go on and off together, so one expected value serves for all
                // of them; the identifier in the message tells which one failed.
                for (int control : {IDC_DAV_URL, IDC_DAV_USER, IDC_DAV_PASSWORD, IDC_DAV_TEST, IDC_DAV_SIGN_IN})
                    EXPECT_EQ(Enabled(dialog, control), c.edits) << control;
                EXPECT_EQ(Enabled(dialog, IDC_DAV_SIGN_OUT), c.signOut);
                EXPECT_EQ(Enabled(dialog, IDC_EMAIL), c.service == SERVICE_DOCUMENTS_LIST);
                EXPECT_EQ(ControlText(dialog, IDC_DAV_URL), data.davUrl);
                EXPECT_EQ(ControlText(dialog, IDC_DAV_USER), L"jane");
                EXPECT_EQ(ControlText(dialog, IDC_DAV_PASSWORD), L"app password");
                RECT group = {}, inside = {};
                GetWindowRect(GetDlgItem(dialog, IDC_SERVICE_GROUP), &group);
                for (int control : {IDC_SERVICE_WEBDAV, IDC_DAV_URL, IDC_DAV_USER, IDC_DAV_PASSWORD, IDC_DAV_TEST,
                                    IDC_DAV_SIGN_IN, IDC_DAV_SIGN_OUT})
                {
                    RECT rect = {};
                    GetWindowRect(GetDlgItem(dialog, control), &rect);
                    // The same containment test as for the other services: the intersection with
                    // the group has to equal the control's own rectangle.
                    EXPECT_TRUE(IntersectRect(&inside, &rect, &group) && EqualRect(&inside, &rect)) << control;
                }
            },
            IDCANCEL);
    }
}

// Follows one session through choosing WebDAV, testing, signing in, signing out and typing a
// password again, and ends with OK. The steps build on each other, so their order matters.
TEST_F(SettingsDialogTest, TheWebDavButtonsGoThroughTheShellsActionsAndOkReadsTheEdits)
{
    data.service = SERVICE_DOCUMENTS_LIST;
    // Empty until the functions below are called, so a button that does not reach its function
    // fails the comparison that follows its click.
    std::vector<std::wstring> tested, signedInTo;
    int signOuts = 0;
    data.davActions.test = [&](HWND owner, const std::wstring& address, const std::wstring& user,
                               const std::wstring& password) {
        EXPECT_EQ(owner, data.hwndDialog);
        tested = {address, user, password};
    };
    // Gets the address alone and hands back a user and a password. The dialog puts both into the
    // edits, replacing what was typed there before.
    data.davActions.signIn = [&](HWND, const std::wstring& address, std::wstring& user, std::wstring& password) {
        signedInTo = {address};
        user = L"jane@example.com";
        password = L"an app password";
        return true;
    };
    data.davActions.signOut = [&](HWND) { ++signOuts; };
    INT_PTR result = RunDialog(
        [&](HWND dialog) {
            Click(dialog, IDC_SERVICE_WEBDAV);
            EXPECT_FALSE(Enabled(dialog, IDC_EMAIL));
            EXPECT_FALSE(Enabled(dialog, IDC_DAV_SIGN_OUT));
            SetDlgItemTextW(dialog, IDC_DAV_URL, L"https://nas.local/dav/");
            SetDlgItemTextW(dialog, IDC_DAV_USER, L"me");
            SetDlgItemTextW(dialog, IDC_DAV_PASSWORD, L"typed");
            Click(dialog, IDC_DAV_TEST);
            // Test is given the three texts as they stand in the boxes, before anything has been
            // stored in the record.
            EXPECT_EQ(tested, (std::vector<std::wstring>{L"https://nas.local/dav/", L"me", L"typed"}));
            Click(dialog, IDC_DAV_SIGN_IN);
            EXPECT_EQ(signedInTo, std::vector<std::wstring>{L"https://nas.local/dav/"});
            EXPECT_EQ(ControlText(dialog, IDC_DAV_USER), L"jane@example.com");
            EXPECT_EQ(ControlText(dialog, IDC_DAV_PASSWORD), L"an app password");
            EXPECT_TRUE(Enabled(dialog, IDC_DAV_SIGN_OUT));
            Click(dialog, IDC_DAV_SIGN_OUT);
            EXPECT_EQ(signOuts, 1);
            EXPECT_EQ(ControlText(dialog, IDC_DAV_PASSWORD), L"");
            EXPECT_FALSE(Enabled(dialog, IDC_DAV_SIGN_OUT));
            // Differs from both the first typed password and the one the sign-in handed back, so
            // the final check shows that OK takes the text in the box at that moment.
            SetDlgItemTextW(dialog, IDC_DAV_PASSWORD, L"typed again");
        },
        IDOK);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(data.service, SERVICE_WEBDAV);
    EXPECT_EQ(data.davUrl, L"https://nas.local/dav/");
    EXPECT_EQ(data.davUser, L"jane@example.com");
    EXPECT_EQ(data.davPassword, L"typed again");
}
