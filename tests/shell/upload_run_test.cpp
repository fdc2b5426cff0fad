#include "tests/shell/window_fixture.h"
#include "tests/support/folder_cache.h"
#include "tests/support/drive_account.h"

#include <regex>
#include <set>

namespace
{
class UploadRunTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        OpenWindow();
    }
    // Every status text a row showed while the run went on.
    std::vector<std::wstring> WatchRow(int row)
    {
        std::vector<std::wstring> seen;
        auto note = [&] {
            std::wstring text = window->queue.items[row]->statusText;
            if (seen.empty() || seen.back() != text)
                seen.push_back(text);
        };
        WaitForRunEnd(60000, note);
        note();
        return seen;
    }
    bool JobDoneQueued()
    {
        MSG message;
        return PeekMessageW(&message, window->hwnd, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_NOREMOVE) != FALSE;
    }
};

// A request counts once however often the part occurs in it. The part is searched in "METHOD
// path", so it may begin with the method to leave out other requests to the same path.
int Count(const std::vector<std::string>& requests, const std::string& part)
{
    int count = 0;
    for (const std::string& request : requests)
        count += request.find(part) != std::string::npos ? 1 : 0;
    return count;
}
} // namespace

TEST_F(UploadRunTest, FilesUploadInTurn)
{
    Drop({files.Write(L"one.doc", "1"), files.Write(L"two.doc", "2"), files.Write(L"three.doc", "3")});
    EXPECT_EQ(ButtonText(ID_UPLOAD), L"Stop");
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(),
              std::vector<std::wstring>({L"* one.doc Uploaded", L"* two.doc Uploaded", L"* three.doc Uploaded"}));
    EXPECT_EQ(window->tray.lastBalloonText, L"Upload completed successfully\n3 uploaded, 0 already there, 0 failed");
    EXPECT_EQ(window->tray.lastBalloonIcon, static_cast<DWORD>(NIIF_INFO));
    EXPECT_EQ(ButtonText(ID_UPLOAD), L"Upload");
    EXPECT_FALSE(ButtonEnabled(ID_UPLOAD));
    // One login for the run; the top level needs no folder requests.
    std::vector<std::string> requests = Requests();
    EXPECT_EQ(Count(requests, "ClientLogin"), 1);
    EXPECT_EQ(Count(requests, "-/folder"), 0);
}

TEST_F(UploadRunTest, MatchesAndNumberedTitles)
{
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 1); // premium: copies stay unconverted
    OpenWindow();
    window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED);
    emulator.CreateDocument(EMULATOR_ACCOUNT, L"same.doc", "file", "", "application/msword", "same");
    emulator.CreateDocument(EMULATOR_ACCOUNT, L"report.doc", "file", "", "application/msword", "old");
    emulator.CreateDocument(EMULATOR_ACCOUNT, L"notes_4.txt", "file", "", "text/plain", "v4");
    Drop({files.Write(L"same.doc", "same"), files.Write(L"report.doc", "new"), files.Write(L"notes.txt", "v4")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* same.doc File matches server copy",
                                                         L"* report.doc Uploaded as \"report_1.doc\"",
                                                         L"* notes.txt File matches \"notes_4.txt\""}));
    EXPECT_EQ(window->tray.lastBalloonText, L"Upload completed successfully\n1 uploaded, 2 already there, 0 failed");
    EXPECT_FALSE(StoredDocument(L"report_1.doc").IsNull());
}

TEST_F(UploadRunTest, RetryableFailuresAreRetriedThreeTimesThenPassedOver)
{
    // Slow refusals, so that the status timer shows every attempt.
    emulator.AddFault(CJson::Object{{"path", "contents"},
                                    {"count", 4},
                                    {"delay", 0.6},
                                    {"status", 503},
                                    {"code", "Busy"},
                                    {"reason", "Service busy"}});
    Drop({files.Write(L"unlucky.doc", "u"), files.Write(L"lucky.doc", "l")});
    std::vector<std::wstring> seen = WatchRow(0);
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* unlucky.doc 3) Checking for file copy - Service busy",
                                                         L"* lucky.doc Uploaded"}));
    std::set<std::wstring> texts(seen.begin(), seen.end());
    EXPECT_TRUE(texts.count(L"Checking for file copy"));
    EXPECT_TRUE(texts.count(L"1) Checking for file copy"));
    EXPECT_TRUE(texts.count(L"2) Checking for file copy"));
    EXPECT_TRUE(texts.count(L"3) Checking for file copy"));
    EXPECT_FALSE(texts.count(L"4) Checking for file copy"));
    EXPECT_EQ(RowImage(0), 3);
    EXPECT_EQ(window->tray.lastBalloonText,
              L"Upload completed. Some of the files could not be uploaded\n1 uploaded, 0 already there, 1 failed");
    EXPECT_EQ(window->tray.lastBalloonIcon, static_cast<DWORD>(NIIF_WARNING));
}

TEST_F(UploadRunTest, RetriesWaitLongerEachTime)
{
    ScaleRetryWaits(5); // 100 ms, 500 ms, 1.5 s
    emulator.AddFault(CJson::Object{
        {"path", "contents"}, {"count", 3}, {"status", 503}, {"code", "Busy"}, {"reason", "Service busy"}});
    DWORD start = GetTickCount();
    Drop({files.Write(L"patient.doc", "p")});
    std::vector<std::wstring> seen = WatchRow(0);
    EXPECT_GE(GetTickCount() - start, 2100u) << "the three waits were not all made";
    std::vector<std::wstring> waits;
    for (const std::wstring& text : seen)
        if (text.find(L"Waiting") != std::wstring::npos)
            waits.push_back(text);
    EXPECT_EQ(waits, std::vector<std::wstring>({L"1) Waiting to retry: Checking for file copy - Service busy",
                                                L"2) Waiting to retry: Checking for file copy - Service busy",
                                                L"3) Waiting to retry: Checking for file copy - Service busy"}));
    EXPECT_EQ(Cell(0, 4), L"3) Uploaded");
    EXPECT_EQ(Count(Requests(), "contents"), 4);
}

TEST_F(UploadRunTest, StopEndsTheWaitBeforeARetry)
{
    ScaleRetryWaits(25); // half a second before the second attempt
    emulator.AddFault(CJson::Object{
        {"path", "contents"}, {"count", 1}, {"status", 503}, {"code", "Busy"}, {"reason", "Service busy"}});
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b")});
    ASSERT_TRUE(PumpUntil([&] { return window->run.waitingToRetry; }));
    EXPECT_TRUE(window->run.busy);
    EXPECT_EQ(ButtonText(ID_UPLOAD), L"Stop");
    EXPECT_EQ(RowImage(0), 0);
    window->tray.lastBalloonText.clear();
    size_t requests = Requests().size();

    DWORD start = GetTickCount();
    Command(ID_UPLOAD); // Stop
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_FALSE(window->run.busy);
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 a.doc 1) Stopped", L"2 b.doc "}));
    EXPECT_EQ(ButtonText(ID_UPLOAD), L"Upload");
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));
    PumpFor(1000);
    EXPECT_EQ(Requests().size(), requests) << "a stopped wait still tried again";
    EXPECT_TRUE(window->tray.lastBalloonText.empty());

    Command(ID_UPLOAD);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* b.doc Uploaded"}));
}

TEST_F(UploadRunTest, AFailureDuringTheBodyShowsTheStageAndPercent)
{
    emulator.AddFault(
        CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"count", 4}, {"closeAfterBodyBytes", 3000000}});
    Drop({files.Write(L"big.doc", TestBytes(8 << 20, 3)), files.Write(L"small.doc", "s")});
    ASSERT_TRUE(WaitForRunEnd());
    std::wstring failed = Cell(0, 4);
    EXPECT_TRUE(std::regex_match(failed, std::wregex(L"3\\) Uploading: [0-9]+% - .+"))) << failed;
    EXPECT_EQ(Cell(1, 4), L"Uploaded");
    EXPECT_TRUE(StoredDocument(L"big.doc").IsNull());
}

TEST_F(UploadRunTest, ARefusedLoginEndsTheRunAtOnce)
{
    StoreAccount(EMULATOR_ACCOUNT, L"wrong");
    OpenWindow();
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 a.doc Authorizing - BadAuthentication", L"2 b.doc "}));
    EXPECT_EQ(window->tray.lastBalloonText,
              L"Upload stopped because of an error\n0 uploaded, 0 already there, 1 failed");
    EXPECT_EQ(window->tray.lastBalloonIcon, static_cast<DWORD>(NIIF_ERROR));
    EXPECT_EQ(Count(Requests(), "ClientLogin"), 1);

    // The files are not stranded: with the account fixed, Upload starts them.
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));
    CDialogAnswer fix(L"Settings", [](HWND dialog) {
        SetDlgItemTextW(dialog, IDC_PASSWORD, EMULATOR_PASSWORD);
        PressButton(dialog, IDOK);
    });
    EXPECT_EQ(window->OnSettingsCommand(), IDOK);
    ASSERT_TRUE(fix.Answered());
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));
    Command(ID_UPLOAD);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* b.doc Uploaded"}));
}

TEST_F(UploadRunTest, StopAndUploadAgain)
{
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 60}});
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b")});
    ASSERT_TRUE(WaitForRequest("POST /feeds"));
    PumpFor(300); // a tick of the status timer
    EXPECT_EQ(std::wstring(window->tray.Tip()),
              L"Uploading 1 of 2 (" + std::to_wstring(window->queue.items[0]->progress) + L"%): a.doc");
    EXPECT_EQ(window->tray.State(), TRAY_UPLOADING);
    window->tray.lastBalloonText.clear();
    Command(ID_UPLOAD); // Stop
    EXPECT_FALSE(window->run.busy);
    EXPECT_EQ(std::wstring(window->tray.Tip()), PRODUCT_TITLE);
    EXPECT_EQ(window->tray.State(), TRAY_PAUSED);
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 a.doc Stopped", L"2 b.doc "}));
    EXPECT_TRUE(window->tray.lastBalloonText.empty());
    EXPECT_EQ(ButtonText(ID_UPLOAD), L"Upload");
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));

    Command(ID_UPLOAD);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* b.doc Uploaded"}));
    EXPECT_EQ(window->tray.State(), TRAY_IDLE);
}

TEST_F(UploadRunTest, FilesOfOneFolderShareTheFolderStage)
{
    std::wstring folder = files.MakeFolder(L"Reports");
    files.Write(L"Reports\\q1.doc", "1");
    files.Write(L"Reports\\q2.doc", "2");
    Drop({folder});
    ASSERT_TRUE(WaitForRunEnd());
    // The folder was created for the first file, so the second knows it holds only that one.
    EXPECT_EQ(Count(Requests(), "GET /feeds/default/private/full/-/folder"), 1);
    EXPECT_EQ(Count(Requests(), "GET /feeds/default/private/full/folder%3A"), 0);
    // What the run read of the account goes with it.
    EXPECT_FALSE(TreeKnown(window->run.folderCache));
    EXPECT_FALSE(window->run.folderCache.listing.known);
    CJson state = emulator.State(EMULATOR_ACCOUNT);
    ASSERT_EQ(state["folders"].Size(), 1u);
    EXPECT_EQ(state["folders"][0]["title"].AsString(), "Reports");
    for (const CJson& document : state["documents"].AsArray())
        EXPECT_EQ(document["parents"][0].AsString(), state["folders"][0]["id"].AsString());
}

TEST_F(UploadRunTest, TheConvertToggleIsReadWhenEachFileStarts)
{
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 1);
    OpenWindow();
    ASSERT_TRUE(window->GetButtonState(ID_CONVERT_DOCUMENTS) & TBSTATE_CHECKED);
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 1}});
    Drop({files.Write(L"first.doc", "1"), files.Write(L"second.doc", "2")});
    window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED); // the user unchecks it
    Command(ID_CONVERT_DOCUMENTS);
    ASSERT_TRUE(WaitForRunEnd());
    std::vector<std::string> uploads;
    for (const std::string& request : Requests())
        if (request.rfind("POST /feeds", 0) == 0)
            uploads.push_back(request);
    EXPECT_EQ(uploads, std::vector<std::string>(
                           {"POST /feeds/default/private/full", "POST /feeds/default/private/full?convert=false"}));
    EXPECT_EQ(StoredDocument(L"first.doc")["kind"].AsString(), "document");
    EXPECT_EQ(StoredDocument(L"second.doc")["kind"].AsString(), "file");
}

TEST_F(UploadRunTest, AStopJustAfterSuccessKeepsTheSuccessAndEndsTheRun)
{
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b")});
    // Let the first job end without handling its completion, then stop.
    for (int i = 0; i < 3000 && !JobDoneQueued(); ++i)
        Sleep(10);
    ASSERT_TRUE(JobDoneQueued());
    Command(ID_UPLOAD);
    EXPECT_FALSE(JobDoneQueued());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"1 b.doc "}));
    EXPECT_EQ(window->tray.lastBalloonText, L"Upload completed successfully\n1 uploaded, 0 already there, 0 failed");
    EXPECT_FALSE(window->run.busy);
    PumpFor(300);
    EXPECT_FALSE(window->run.busy);
}

namespace
{
// Takes the place of CreateThread, with the same signature, and returns null as CreateThread does
// when it fails.
HANDLE WINAPI NoThreads(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD)
{
    return nullptr;
}
} // namespace

TEST_F(UploadRunTest, AWorkerThatCannotBeCreated)
{
    CreateThreadFunction original = jobCreateThread;
    jobCreateThread = NoThreads;
    Drop({files.Write(L"a.doc", "a")});
    jobCreateThread = original;
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 a.doc Out of system resources"}));
    EXPECT_EQ(window->tray.lastBalloonText,
              L"Upload stopped because of an error\n0 uploaded, 0 already there, 1 failed");
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));
    Command(ID_UPLOAD);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded"}));
}

// Needs no window. A percentage is shown only with the uploading stage and only above 0, and a
// number without a stage text gives an empty string.
TEST(StageText, ForEveryStage)
{
    EXPECT_EQ(StageText(STAGE_IDLE, 0), L"");
    EXPECT_EQ(StageText(STAGE_AUTHORIZING, 0), L"Authorizing");
    EXPECT_EQ(StageText(STAGE_FOLDERS, 0), L"Processing folders");
    EXPECT_EQ(StageText(STAGE_DUPLICATE_CHECK, 0), L"Checking for file copy");
    EXPECT_EQ(StageText(STAGE_UPLOADING, 0), L"Uploading");
    EXPECT_EQ(StageText(STAGE_UPLOADING, 42), L"Uploading: 42%");
    EXPECT_EQ(StageText(7, 5), L"");
}

TEST_F(UploadRunTest, DriveJobsShareTheAccessTokenAndTheFolderOfTheirAccountOnly)
{
    StoreDriveAccount();
    OpenWindow();
    emulator.ClearLog();
    std::wstring folder = files.MakeFolder(L"Reports");
    files.Write(L"Reports\\q1.doc", "1");
    files.Write(L"Reports\\q2.doc", "2");
    Drop({folder});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Cell(1, 4), L"Uploaded");
    std::vector<std::string> requests = Requests();
    EXPECT_EQ(Count(requests, "POST /token"), 1);
    EXPECT_EQ(Count(requests, "POST /drive/v3/files"), 1) << "the folder made for the first file serves the second";
    EXPECT_FALSE(GetSettings().driveAccessToken.empty());

    // A sign-in of another account while a job runs: the old account's token is not kept.
    std::wstring previous = GetSettings().driveAccessToken;
    emulator.AddFault(CJson::Object{{"path", "^/upload"}, {"delay", 1}});
    Drop({files.Write(L"late.doc", "late")});
    ASSERT_TRUE(WaitForRequest("POST /upload"));
    GetSettings().driveRefreshToken = SignInToDrive(emulator).credentials.refreshToken;
    GetSettings().driveAccessToken.clear();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Cell(0, 4), L"Uploaded");
    EXPECT_TRUE(GetSettings().driveAccessToken.empty());
    EXPECT_FALSE(previous.empty());
}

TEST_F(UploadRunTest, AJobDoneMessageOfNoRunningJobIsIgnored)
{
    // Posted by anyone while an upload is held: no second worker starts on the same job.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"delay", 1}});
    Drop({files.Write(L"a.doc", "a")});
    ASSERT_TRUE(WaitForRequest("POST /feeds"));
    for (WPARAM token : {WPARAM{0}, WPARAM{1}, ~WPARAM{0}})
        PostMessageW(window->hwnd, WM_APP_JOBDONE, token, 0);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded"}));
    EXPECT_EQ(emulator.State(EMULATOR_ACCOUNT)["documents"].Size(), 1u);

    // Nothing runs and files wait: the message starts nothing either.
    StoreAccount(EMULATOR_ACCOUNT, L"wrong");
    Drop({files.Write(L"b.doc", "b")});
    ASSERT_TRUE(WaitForRunEnd());
    emulator.ClearLog();
    PostMessageW(window->hwnd, WM_APP_JOBDONE, 0, 0);
    PumpFor(300);
    EXPECT_FALSE(window->run.busy);
    EXPECT_EQ(emulator.Log().Size(), 0u);
}

TEST_F(UploadRunTest, AConnectionTheServiceClosedMeanwhileCostsNoAttempt)
{
    // The kept-alive connection of the first file is closed by the service just as the
    // second file's listing goes out on it: the listing is sent again on a new connection,
    // and the file goes up at its first attempt.
    Drop({files.Write(L"one.doc", "1")});
    ASSERT_TRUE(WaitForRunEnd());
    emulator.ClearLog();
    emulator.AddFault(CJson::Object{{"method", "GET"}, {"path", "contents"}, {"closeAfterBodyBytes", 0}});
    Drop({files.Write(L"two.doc", "2")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* two.doc Uploaded"}));
    CJson log = emulator.Log();
    ASSERT_GE(log.Size(), 2u);
    EXPECT_TRUE(log[0]["status"].IsNull());
    EXPECT_EQ(log[1]["path"].AsString(), log[0]["path"].AsString());
    EXPECT_NE(log[1]["connection"].AsInt(), log[0]["connection"].AsInt());
}
