// Runs of the real window against faults of the folder stage (over both services), and the
// Drive account's own: the conversion toggle without the premium rule, a changed file kept
// beside its copy or updating it, a limit the run waits out as a whole, a refused client, a
// sign-in the service ended.
#include "engine/drive_stages.h"
#include "protocol/drive/drive_errors.h"
#include "shell/failure_help.h"
#include "tests/shell/window_fixture.h"
#include "tests/support/drive_account.h"
#include "util/digest.h"
#include "util/paths.h"
#include "util/text.h"

#include <commctrl.h>

#include <map>

namespace
{
class DriveRunTest : public MainWindowTest
{
  protected:
    void TearDown() override
    {
        GetUploadJob().policy = CRetryPolicy();
        MainWindowTest::TearDown();
    }
    std::wstring Status(int row) { return window->queue.items[row]->statusText; }
    int RowOf(const std::wstring& name)
    {
        for (int row = 0; row < static_cast<int>(window->queue.items.size()); ++row)
            if (window->queue.items[row]->FileName() == name)
                return row;
        return -1;
    }
    bool ConvertChecked() { return (window->GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED) != 0; }
    CJson DriveState() { return emulator.Get("/drive/state?account=tester%40example.com"); }
};

// How one service keeps the account's folders and files, as the emulator's state shows them.
struct CTreeView
{
    const char* name;
    bool drive;
    // The folder of the title below the parent (empty: the top level), and how many files
    // lie directly in a folder.
    std::string (*folder)(const CEmulator& emulator, const std::wstring& title, const std::string& parent);
    size_t (*filesIn)(const CEmulator& emulator, const std::string& folder);
};

CJson DriveFilesOf(const CEmulator& emulator)
{
    return emulator.Get("/drive/state?account=tester%40example.com")["files"];
}

const CTreeView TREE_VIEWS[] = {
    {"DocumentsList", false,
     [](const CEmulator& emulator, const std::wstring& title, const std::string& parent) {
         std::string found;
         CJson state = emulator.State(EMULATOR_ACCOUNT);
         for (const CJson& folder : state["folders"].AsArray())
             if (folder["title"].AsWide() == title &&
                 (parent.empty() ? folder["parents"].Size() == 0
                                 : folder["parents"].Size() == 1 && folder["parents"][0].AsString() == parent))
                 found += (found.empty() ? "" : ",") + folder["id"].AsString();
         return found;
     },
     [](const CEmulator& emulator, const std::string& folder) {
         size_t count = 0;
         CJson state = emulator.State(EMULATOR_ACCOUNT);
         for (const CJson& document : state["documents"].AsArray())
             count += document["parents"].Size() == 1 && document["parents"][0].AsString() == folder;
         return count;
     }},
    {"Drive", true,
     [](const CEmulator& emulator, const std::wstring& title, const std::string& parent) {
         std::string found;
         CJson state = emulator.Get("/drive/state?account=tester%40example.com");
         std::string in = parent.empty() ? state["root"].AsString() : parent;
         for (const CJson& file : state["files"].AsArray())
             if (file["name"].AsWide() == title &&
                 file["mimeType"].AsString() == "application/vnd.google-apps.folder" &&
                 file["parents"][0].AsString() == in)
                 found += (found.empty() ? "" : ",") + file["id"].AsString();
         return found;
     },
     [](const CEmulator& emulator, const std::string& folder) {
         size_t count = 0;
         CJson files = DriveFilesOf(emulator);
         for (const CJson& file : files.AsArray())
             count += file["mimeType"].AsString() != "application/vnd.google-apps.folder" &&
                      file["parents"][0].AsString() == folder;
         return count;
     }},
};
} // namespace

// The minimal case of a folder stage that failed: the creation of rep\sub is carried out but
// its reply lost. The retry resolves the whole path again, and both files go into sub,
// never into rep or the top level.
TEST_F(DriveRunTest, AFolderWhoseCreationLostItsReplyStillReceivesEveryFileOfItsPath)
{
    files.Write(L"rep\\sub\\x.txt", "x");
    files.Write(L"rep\\sub\\y.txt", "y");
    for (const CTreeView& view : TREE_VIEWS)
    {
        SCOPED_TRACE(view.name);
        emulator.Reset();
        std::string rep;
        if (view.drive)
        {
            StoreDriveAccount();
            rep = emulator.CreateDriveFile(EMULATOR_ACCOUNT, L"rep", L"application/vnd.google-apps.folder", "root");
            emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "^/drive/v3/files\\?"}, {"noReply", true}});
        }
        else
        {
            rep = emulator.CreateFolder(EMULATOR_ACCOUNT, L"rep", "");
            emulator.AddFault(
                CJson::Object{{"method", "POST"}, {"path", "folder%3A" + rep + "/contents$"}, {"noReply", true}});
        }
        OpenWindow();
        Drop({files.Path(L"rep")});
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_EQ(Status(RowOf(L"x.txt")), L"1) Uploaded");
        EXPECT_EQ(Status(RowOf(L"y.txt")), L"Uploaded");
        std::string sub = view.folder(emulator, L"sub", rep);
        ASSERT_FALSE(sub.empty());
        EXPECT_EQ(sub.find(','), std::string::npos) << "one folder sub";
        EXPECT_EQ(view.filesIn(emulator, sub), 2u);
        EXPECT_EQ(view.filesIn(emulator, rep), 0u);
        CloseWindow();
    }
}

// With Drive the premium option of the other service means nothing: the toggle, as
// ConvertDocs left it, decides, and a PDF goes up as a PDF with conversion off.
TEST_F(DriveRunTest, WithDriveTheToggleAloneDecidesTheConversion)
{
    settingsKey.DeleteValue(L"GooglePremier");
    settingsKey.PutDword(L"ConvertDocs", 0);
    StoreDriveAccount();
    OpenWindow();
    EXPECT_FALSE(ConvertChecked());
    // The check button toggles itself before the command arrives; nothing puts it back.
    for (bool on : {true, false})
    {
        window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED | (on ? TBSTATE_CHECKED : 0));
        Command(ID_CONVERT_DOCUMENTS);
        EXPECT_EQ(ConvertChecked(), on);
    }
    EXPECT_TRUE(window->GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_ENABLED);
    Drop({files.Write(L"report.pdf", "%PDF-1.4 report")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Status(0), L"Uploaded");
    CJson stored = DriveFilesOf(emulator);
    ASSERT_EQ(stored.Size(), 1u);
    EXPECT_EQ(stored[0]["mimeType"].AsString(), "application/pdf");

    // A second run finds the copy instead of storing report_1.pdf.
    Drop({files.Path(L"report.pdf")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Status(0), L"File matches server copy");

    // Choosing Drive lifts the premium rule: the toggle that only the rule kept on goes off.
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 0);
    GetSettings().service = SERVICE_DOCUMENTS_LIST;
    GetSettings().SaveService();
    OpenWindow();
    EXPECT_TRUE(ConvertChecked());
    CDialogAnswer chooseDrive(L"Settings", [](HWND dialog) {
        CheckRadioButton(dialog, IDC_SERVICE_DOCUMENTS_LIST, IDC_SERVICE_DRIVE, IDC_SERVICE_DRIVE);
        PressButton(dialog, IDC_SERVICE_DRIVE);
        PressButton(dialog, IDOK);
    });
    EXPECT_EQ(window->OnSettingsCommand(), IDOK);
    ASSERT_TRUE(chooseDrive.Answered());
    EXPECT_FALSE(ConvertChecked());
}

// A file that changed since its copy was stored goes up beside it, numbered, unless the
// setting asks to update the copy: then the copy holds the new bytes and tag, and its
// history the old content.
TEST_F(DriveRunTest, AChangedFileIsNumberedBesideItsCopyOrUpdatesItAsTheSettingSays)
{
    struct Case
    {
        DWORD update;
        const wchar_t* status;
        size_t files;        // of the name and its numbered variant
        long long revisions; // of the copy of the name
    } cases[] = {
        {0, L"Uploaded as \"report_1.bin\"", 2, 1},
        {1, L"Updated", 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "UpdateChangedFiles " << c.update);
        emulator.Reset();
        settingsKey.PutDword(L"UpdateChangedFiles", c.update);
        StoreDriveAccount();
        std::string copy = emulator.CreateDriveFile(EMULATOR_ACCOUNT, L"report.bin", L"application/octet-stream",
                                                    "root", "the old report");
        OpenWindow();
        std::string bytes = "the new report, longer";
        Drop({files.Write(L"report.bin", bytes)});
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_EQ(Status(0), c.status);
        CJson stored = DriveFilesOf(emulator);
        EXPECT_EQ(stored.Size(), c.files);
        const CJson& first = stored[0];
        EXPECT_EQ(first["id"].AsString(), copy);
        EXPECT_EQ(first["revisions"].AsInt(), c.revisions);
        std::string md5 = HexText(Digest(DIGEST_MD5, bytes));
        EXPECT_EQ(first["md5"].AsString() == md5, c.update == 1);
        if (c.update == 1)
        {
            EXPECT_EQ(first["appProperties"]["paperliftMd5"].AsString(), md5) << "the tag follows the bytes";
        }
        CloseWindow();
    }
}

// A rate limit that a request's back-off could not wait out, and that asks for ten minutes,
// pauses the run as a whole: the row says so and when it tries again, the next file waits.
TEST_F(DriveRunTest, ALimitThatOutlastsTheBackOffPausesTheWholeRun)
{
    StoreDriveAccount();
    OpenWindow();
    emulator.AddFault(CJson::Object{{"path", "^/drive/v3/files\\?"},
                                    {"status", 403},
                                    {"reason", "userRateLimitExceeded"},
                                    {"message", "User rate limit exceeded"},
                                    {"retryAfter", 600}});
    Drop({files.Write(L"one.bin", "1"), files.Write(L"two.bin", "2")});
    ASSERT_TRUE(PumpUntil([&] { return window->run.waitingToRetry; }));
    EXPECT_EQ(Status(RowOf(L"one.bin")).rfind(L"Waiting for the service's limit (next try at ", 0), 0u)
        << Status(RowOf(L"one.bin"));
    EXPECT_EQ(Status(RowOf(L"two.bin")), L"");
    EXPECT_EQ(window->run.retries, 0) << "the wait costs the file no attempt";
    CJson log = emulator.Log();
    size_t listings = 0;
    for (const CJson& request : log.AsArray())
        listings += request["path"].AsString().rfind("/drive/v3/files?", 0) == 0;
    EXPECT_EQ(listings, 1u) << "nothing repeated inside the ten minutes";
    Command(ID_UPLOAD);
    EXPECT_EQ(Status(RowOf(L"one.bin")), L"Stopped");
}

// The client deleted, or its secret reset, in the cloud console: the row says what to do.
TEST_F(DriveRunTest, ARefusedClientSaysThatTheClientWasRefusedAndWhereToChangeIt)
{
    StoreDriveAccount();
    emulator.Post("/drive/clients", CJson::Object{{"clientId", ToUtf8(DRIVE_TEST_CLIENT_ID)},
                                                  {"clientSecret", "a secret reset meanwhile"},
                                                  {"name", "Paperlift tests"}});
    OpenWindow();
    Drop({files.Write(L"a.bin", "a"), files.Write(L"b.bin", "b")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Status(RowOf(L"a.bin")), L"Authorizing - The service refused the client ID or secret. Enter your "
                                       L"desktop client's current ones in Settings (sign out first if you are "
                                       L"signed in)");
    EXPECT_EQ(Status(RowOf(L"b.bin")), L"");
}

// The token endpoint ends the sign-in (invalid_grant): it is deleted at once, and the
// address stays, shown as expired, until a new sign-in.
TEST_F(DriveRunTest, ASignInTheServiceEndedIsDeletedAndShownAsExpired)
{
    StoreDriveAccount();
    OpenWindow();
    emulator.AddFault(CJson::Object{{"path", "^/token"}, {"invalidGrant", true}});
    Drop({files.Write(L"a.bin", "a")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Status(0), L"Authorizing - Sign in again in Settings");
    wchar_t title[256] = {};
    GetWindowTextW(window->hwnd, title, 256);
    EXPECT_EQ(std::wstring(title),
              std::wstring(L"Paperlift by Ardvel Quenmoor - ") + EMULATOR_ACCOUNT + L" (Drive, sign-in expired)");
    EXPECT_EQ(settingsKey.Text(L"DriveUser"), EMULATOR_ACCOUNT);
    EXPECT_FALSE(settingsKey.Value(L"DriveRefreshToken").has_value());
    EXPECT_TRUE(GetSettings().driveRefreshToken.empty());

    // The next batch asks for a sign-in first instead of failing at Authorizing again.
    emulator.ClearLog();
    CDialogAnswer settings(L"Settings", [](HWND dialog) { PressButton(dialog, IDCANCEL); });
    Drop({files.Write(L"b.bin", "b")});
    EXPECT_TRUE(settings.Answered());
    EXPECT_EQ(emulator.Log().Size(), 0u);
}

// What the details pane adds to a Drive failure: a refused client and a name the service
// cannot store are told apart from an expired sign-in and a file that cannot be read.
TEST(DriveFailureHelp, TheRefusedClientAndTheUnstorableNameHaveTheirOwnWord)
{
    struct Case
    {
        int failure;
        const wchar_t* message;
        const wchar_t* help;
    } cases[] = {
        {FAILURE_ACCOUNT, DRIVE_CLIENT_REFUSED_TEXT,
         L"The desktop client was deleted, or its secret reset, in the cloud console. Sign out in Settings, enter the "
         L"client's ID and secret (or a new client's), then sign in."},
        {FAILURE_ACCOUNT, L"Sign in again in Settings", L"Your sign-in has expired: open Settings and sign in again."},
        {FAILURE_GIVE_UP_FILE, DRIVE_UNSTORABLE_NAME_TEXT,
         L"Windows allows the name, but the service would store it changed and never find the copy again. Rename the "
         L"file (or its folder), then press Upload."},
        {FAILURE_GIVE_UP_FILE, L"Error opening file",
         L"The file could not be read: it was moved, deleted, or another program holds it."},
    };
    for (const Case& c : cases)
    {
        CJobResult result;
        SetFailure(result, c.failure);
        result.message = c.message;
        EXPECT_STREQ(FailureHelp(result, SERVICE_DRIVE), c.help) << ToUtf8(c.message);
    }
}
