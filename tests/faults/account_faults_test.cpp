/*
 * Drives the real window against the service emulator to check uploads when a login token stops
 * working and when the account address changes. Each test prepares the emulator, drops files, and
 * compares the status texts in the list with what is stored for an account. The steps of a test
 * build on one another: the token, the cached folder id and the documents left by one run are what
 * the next run meets.
 */
#include "tests/faults/fault_fixture.h"

#include "resources/resource.h"

namespace
{
constexpr wchar_t OTHER_ACCOUNT[] = L"other@example.com";
constexpr wchar_t OTHER_PASSWORD[] = L"other secret";

class AccountFaultTest : public FaultTest
{
  protected:
    // Counts logins since the log was last cleared, so the log must be cleared just before the run
    // of interest.
    int Logins()
    {
        int count = 0;
        CJson log = emulator.Log();
        for (const CJson& request : log.AsArray())
            count += request["path"].AsString().find("ClientLogin") != std::string::npos ? 1 : 0;
        return count;
    }
    // Confirms the Settings dialog with another address, as a user would.
    void ChangeAddressTo(const wchar_t* user, const wchar_t* password)
    {
        // Must exist before the command runs: OnSettingsCommand returns only with the dialog's
        // result, too late to fill it in.
        CDialogAnswer ok(L"Settings", [user, password](HWND dialog) {
            SetDlgItemTextW(dialog, IDC_EMAIL, user);
            SetDlgItemTextW(dialog, IDC_PASSWORD, password);
            PressButton(dialog, IDOK);
        });
        ASSERT_EQ(window->OnSettingsCommand(), IDOK);
        ASSERT_TRUE(ok.Answered());
    }
    std::vector<std::wstring> Titles(const std::wstring& account)
    {
        std::vector<std::wstring> titles;
        CJson state = emulator.State(account);
        for (const CJson& document : state["documents"].AsArray())
            titles.push_back(document["title"].AsWide());
        return titles;
    }
};
} // namespace

TEST_F(AccountFaultTest, ARefusedTokenIsDroppedAndTheRetryLogsInAfresh)
{
    struct Case
    {
        const char* label;
        CJson fault; // null: every token expires
    } cases[] = {
        {"expired tokens, refused by the contents feed", CJson()},
        {"upload refused once", CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"status", 401}}},
        {"feed refused once", CJson::Object{{"path", "contents"}, {"status", 401}}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The first name advances n and the second reuses it, giving first1.doc and second1.doc,
        // then first2.doc and second2.doc. The emulator is not reset between cases, so names must
        // not repeat.
        std::wstring first = L"first" + std::to_wstring(++n) + L".doc";
        std::wstring second = L"second" + std::to_wstring(n) + L".doc";
        Run({files.Write(first, "first")});
        ASSERT_EQ(StatusOf(first), L"Uploaded");
        std::wstring oldToken = GetSettings().authToken;
        ASSERT_FALSE(oldToken.empty());
        emulator.ClearLog();
        if (c.fault.IsNull())
            emulator.RevokeTokens();
        else
            emulator.AddFault(c.fault);

        Run({files.Write(second, "second")});
        // The refused attempt accounts for the "1) " in the status, and its retry for the single
        // login.
        EXPECT_EQ(StatusOf(second), L"1) Uploaded");
        EXPECT_EQ(window->tray.lastBalloonText, L"Upload completed successfully\n1 uploaded, 0 already there, 0 failed");
        EXPECT_EQ(Logins(), 1);
        EXPECT_FALSE(GetSettings().authToken.empty());
        EXPECT_NE(GetSettings().authToken, oldToken);
        ExpectReportedSuccessesAreStored();
    }
}

TEST_F(AccountFaultTest, AnAddressChangedDuringAnUploadSendsEveryLaterFileToTheNewAccount)
{
    emulator.AddAccount(OTHER_ACCOUNT, OTHER_PASSWORD);
    // Holds the first upload for two seconds, so that the address changes while during.doc is in
    // flight and after.doc still waits.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 2}});
    Drop({files.Write(L"during.doc", "during"), files.Write(L"after.doc", "after")});
    ASSERT_TRUE(WaitForRequest("POST /feeds"));
    ChangeAddressTo(OTHER_ACCOUNT, OTHER_PASSWORD);
    ASSERT_TRUE(WaitForRunEnd(120000));
    EXPECT_EQ(StatusOf(L"during.doc"), L"Uploaded");
    EXPECT_EQ(StatusOf(L"after.doc"), L"Uploaded");
    Run({files.Write(L"later.doc", "later")});
    EXPECT_EQ(StatusOf(L"later.doc"), L"Uploaded");

    EXPECT_EQ(Titles(EMULATOR_ACCOUNT), std::vector<std::wstring>({L"during.doc"}));
    EXPECT_EQ(Titles(OTHER_ACCOUNT), std::vector<std::wstring>({L"after.doc", L"later.doc"}));
}

TEST_F(AccountFaultTest, AnAddressChangeForgetsTheFolderOfTheOldAccount)
{
    emulator.AddAccount(OTHER_ACCOUNT, OTHER_PASSWORD);
    // Both dropped folders are named Sub, so the second run must look up or make its own and not
    // reuse the old account's id.
    files.Write(L"old\\Sub\\one.doc", "one");
    Run({files.Path(L"old\\Sub")});
    ASSERT_EQ(StatusOf(L"one.doc"), L"Uploaded");
    ASSERT_FALSE(window->run.cachedFolderId.empty());

    ChangeAddressTo(OTHER_ACCOUNT, OTHER_PASSWORD);
    EXPECT_TRUE(window->run.cachedFolderId.empty());
    EXPECT_TRUE(window->run.lastRemotePath.empty());
    files.Write(L"new\\Sub\\two.doc", "two");
    Run({files.Path(L"new\\Sub")});
    EXPECT_EQ(StatusOf(L"two.doc"), L"Uploaded") << emulator.Log().Serialize();

    CJson other = emulator.State(OTHER_ACCOUNT);
    ASSERT_EQ(other["folders"].Size(), 1u);
    EXPECT_EQ(other["folders"][0]["title"].AsString(), "Sub");
    ASSERT_EQ(other["documents"].Size(), 1u);
    EXPECT_EQ(other["documents"][0]["title"].AsString(), "two.doc");
    // The parent must be the id of the folder made under the new account.
    EXPECT_EQ(other["documents"][0]["parents"], CJson(CJson::Array{other["folders"][0]["id"]}));
}
