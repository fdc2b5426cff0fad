// What the window tells when things go wrong: the details of a row and what a failure means,
// the run's totals, a service out of reach waited out, failed files found and retried, and
// what to do first without an account.
#include "tests/shell/window_fixture.h"

#include "util/text.h"

namespace
{
class FailureGuidanceTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        OpenWindow();
    }
    std::wstring Details() { return GetControlText(window->details.hwndText); }
    std::wstring Totals()
    {
        wchar_t text[512] = {};
        SendMessageW(window->details.hwndTotals, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
        return text;
    }
};
} // namespace

TEST_F(FailureGuidanceTest, TheDetailsOfARowAndWhatItsFailureMeans)
{
    struct Case
    {
        const char* what;
        CJson fault;
        const wchar_t* help; // the last line of the details
    } cases[] = {
        {"a refused login", CJson::Object{{"path", "ClientLogin"}, {"status", 403}, {"errorsDocument", false}},
         L"The e-mail address or password was refused. Open Settings to correct them."},
        {"a type the account does not take",
         CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"status", 415}, {"code", "UnsupportedMediaType"},
                       {"count", 4}},
         L"The account does not take files of this type. A premium account takes any file (Settings)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GetSettings().authToken.clear();
        Command(ID_CLEAR_LIST);
        emulator.AddFault(c.fault);
        std::wstring path = files.Write(L"Plans\\a.doc", "a");
        Drop({path});
        ASSERT_TRUE(WaitForRunEnd());
        SelectRows({0});
        std::wstring details = Details();
        EXPECT_EQ(details.rfind(path + L"\r\nGoes to: the top level of the account\r\nStatus: ", 0), 0u)
            << ToUtf8(details);
        EXPECT_EQ(details.substr(details.rfind(L"\r\n") + 2), c.help) << ToUtf8(details);
        EXPECT_EQ(details.find(Cell(0, 4)), details.find(L"Status: ") + 8) << "the whole status";
        Command(ID_COPY_DETAILS);
        EXPECT_EQ(ClipboardText(window->hwnd), details);
    }
    emulator.ClearFaults();

    // A file that went while the one before it was uploaded; a dropped folder goes to a
    // folder of its own name.
    Command(ID_CLEAR_LIST);
    files.Write(L"Tree\\a.doc", "a");
    std::wstring gone = files.Write(L"Tree\\gone.doc", "g");
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "contents$"}, {"delay", 1}});
    Drop({files.Path(L"Tree")});
    DeleteFileW(gone.c_str());
    ASSERT_TRUE(WaitForRunEnd());
    SelectRows({1});
    EXPECT_EQ(Details(), gone + L"\r\nGoes to: Tree\r\nStatus: Error opening file\r\n" +
                             L"The file could not be read: it was moved, deleted, or another program holds it.");
}

TEST_F(FailureGuidanceTest, TheTotalsOfARunWhileItGoesOnAndAfterIt)
{
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 0}});
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 2}});
    emulator.CreateDocument(EMULATOR_ACCOUNT, L"same.doc", "file", "", "application/msword", "same");
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 1); // premium: the copy stays comparable
    OpenWindow();
    window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED);
    Drop({files.Write(L"one.doc", std::string(3000, '1')), files.Write(L"two.doc", std::string(5000, '2')),
          files.Write(L"same.doc", "same")});
    ASSERT_TRUE(PumpUntil([&] { return window->queue.items[1]->status == ITEM_UPLOADING; }));
    // Nothing selected: the running row's details, which follow the run a few times a second.
    PumpUntil([&] { return Totals().rfind(L"1 of 3 \u00B7 ", 0) == 0; }, 1500);
    EXPECT_EQ(Details().rfind(files.Path(L"two.doc"), 0), 0u);
    EXPECT_EQ(Totals().rfind(L"1 of 3 \u00B7 ", 0), 0u) << ToUtf8(Totals());
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Totals(), L"2 uploaded, 1 already there, 0 failed");
}

TEST_F(FailureGuidanceTest, AServiceOutOfReachIsWaitedOutWithoutUsingAttempts)
{
    ScaleRetryWaits(1); // the waits for the service: 0.1 s, 0.3 s, 0.6 s, 1.2 s, then 3 s
    Drop({files.Write(L"first.doc", "1")});
    ASSERT_TRUE(WaitForRunEnd());
    emulator.Post("/outage", CJson::Object{{"seconds", 3}});
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b")});
    ASSERT_TRUE(PumpUntil([&] { return window->queue.items[0]->statusText.find(L"Waiting for the connection") == 0; }));
    EXPECT_TRUE(window->run.busy);
    SelectRows({});
    EXPECT_NE(Details().find(L"The service could not be reached; Paperlift tries again when the connection is back."),
              std::wstring::npos);
    ASSERT_TRUE(WaitForRunEnd(30000));
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* b.doc Uploaded"}));
    EXPECT_EQ(window->tray.lastBalloonText, L"Upload completed successfully\n2 uploaded, 0 already there, 0 failed");

    // Stop ends such a wait.
    emulator.Post("/outage", CJson::Object{{"seconds", 3}});
    Drop({files.Write(L"c.doc", "c")});
    ASSERT_TRUE(PumpUntil([&] { return window->queue.items[0]->statusText.find(L"Waiting for the connection") == 0; }));
    Command(ID_UPLOAD);
    EXPECT_FALSE(window->run.busy);
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 c.doc Stopped"}));
    // The next test needs the service back.
    Sleep(3500);
}

TEST_F(FailureGuidanceTest, FailedFilesAreFoundFromTheBalloonAndRetriedTogether)
{
    // Both fail for good, the one between them is uploaded.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"status", 500}, {"count", 4}});
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"delay", 0}});
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"status", 500}, {"count", 4}});
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b"), files.Write(L"c.doc", "c")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(window->tray.lastBalloonText,
              L"Upload completed. Some of the files could not be uploaded\n1 uploaded, 0 already there, 2 failed");
    EXPECT_FALSE(window->GetButtonState(ID_RETRY_FAILED) & TBSTATE_HIDDEN);
    // The window makes room for the button: Exit stays whole.
    RECT exit = {}, toolbar = {};
    SendMessageW(window->hwndToolbar, TB_GETRECT, ID_EXIT, reinterpret_cast<LPARAM>(&exit));
    GetClientRect(window->hwndToolbar, &toolbar);
    EXPECT_LE(exit.right, toolbar.right);

    SendMessageW(window->hwnd, WM_APP_TRAYNOTIFY, IDR_TRAY_MENU, NIN_BALLOONUSERCLICK);
    std::vector<int> selected;
    for (int row = -1; (row = ListView_GetNextItem(window->list.hwndList, row, LVNI_SELECTED)) != -1;)
        selected.push_back(row);
    EXPECT_EQ(selected, std::vector<int>({0, 2}));

    Command(ID_RETRY_FAILED);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* b.doc Uploaded", L"* c.doc Uploaded"}));
    EXPECT_TRUE(window->GetButtonState(ID_RETRY_FAILED) & TBSTATE_HIDDEN);
}

TEST_F(FailureGuidanceTest, WithoutAnAccountTheListAndTheSettingsSayWhatToDoFirst)
{
    StoreAccount(L"", L"");
    OpenWindow();
    EXPECT_STREQ(window->list.emptyHint, L"Open Settings... to set up your account, then drop files or folders here");
    std::wstring reason;
    CDialogAnswer cancel(L"Settings", [&](HWND dialog) {
        HWND line = GetDlgItem(dialog, IDC_SETTINGS_REASON);
        reason = IsWindowVisible(line) ? GetControlText(line) : L"<hidden>";
        PressButton(dialog, IDCANCEL);
    });
    Drop({files.Write(L"a.doc", "a")});
    ASSERT_TRUE(cancel.Answered());
    EXPECT_EQ(reason, L"The files wait for an account: enter its e-mail address and password.");

    // Asked for by the user, the dialog has no such line.
    CDialogAnswer asked(L"Settings", [&](HWND dialog) {
        reason = IsWindowVisible(GetDlgItem(dialog, IDC_SETTINGS_REASON)) ? L"<shown>" : L"";
        PressButton(dialog, IDCANCEL);
    });
    Command(ID_SETTINGS);
    ASSERT_TRUE(asked.Answered());
    EXPECT_EQ(reason, L"");

    // The Drive service never signed in: the hint, the row and the details say to sign in.
    StoreDriveAccount();
    GetSettings().driveRefreshToken.clear();
    OpenWindow();
    EXPECT_STREQ(window->list.emptyHint,
                 L"Open Settings... to sign in to your Drive account, then drop files or folders here");
    Command(ID_CLEAR_LIST); // the file of before came back with the list
    CDialogAnswer later(L"Settings", [](HWND dialog) { PressButton(dialog, IDCANCEL); });
    Drop({files.Write(L"b.bin", "b")});
    ASSERT_TRUE(later.Answered());
    Command(ID_UPLOAD);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 b.bin Authorizing - Not signed in"}));
    SelectRows({0});
    EXPECT_NE(Details().find(L"Paperlift is not signed in: open Settings and sign in."), std::wstring::npos);
}
