#include "tests/faults/fault_fixture.h"

#include <regex>

TEST_F(FaultTest, AnUploadCutShortIsRetriedAndStoredWhole)
{
    const size_t size = 1 << 20;
    for (int percent : {10, 50, 99})
    {
        emulator.Reset();
        std::wstring name = L"cut" + std::to_wstring(percent) + L".doc";
        std::wstring path = files.Write(name, TestBytes(size, percent));
        emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"},
                                        {"closeAfterBodyBytes", static_cast<long long>(size * percent / 100)}});
        Run({path});
        EXPECT_EQ(StatusOf(name), L"1) Uploaded") << percent;
        EXPECT_EQ(window->tray.lastBalloonText, L"Upload completed successfully\n1 uploaded, 0 already there, 0 failed");
        ExpectReportedSuccessesAreStored();
    }
}

TEST_F(FaultTest, ADownloadCutShortIsNeverAMatch)
{
    // The server copy announces its whole length; the reply is cut at its start or half-way.
    const std::string serverCopy = TestBytes(200000, 4);
    // With equal content, a cut download proves nothing, so the try fails and the retry, which
    // gets the whole copy, finds the match. An empty local file is settled by the first byte that
    // arrives: cut at 100000 it is uploaded at once, cut at 0 it needs the retry.
    struct Case
    {
        bool emptyLocalFile;
        long long cutAfter;
        const wchar_t* finalStatus;
    } cases[] = {
        {false, 0, L"1) File matches server copy"},
        {false, 100000, L"1) File matches server copy"},
        // An empty file differs from a copy of another length: no retry when a byte arrived.
        {true, 0, L"1) Uploaded as \"copy_1.doc\""},
        {true, 100000, L"Uploaded as \"copy_1.doc\""},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        std::string label = std::to_string(c.emptyLocalFile) + " " + std::to_string(c.cutAfter);
        emulator.Reset();
        // A folder of its own for each case: the title stays copy.doc while the local path is new.
        std::wstring path =
            files.Write(L"cut" + std::to_wstring(++n) + L"\\copy.doc", c.emptyLocalFile ? std::string() : serverCopy);
        // Stored as a "file", the kind whose download is compared with the local bytes.
        emulator.CreateDocument(EMULATOR_ACCOUNT, L"copy.doc", "file", "", "application/msword", serverCopy);
        emulator.AddFault(CJson::Object{{"path", "/download/"}, {"closeAfterReplyBytes", c.cutAfter}});
        Run({path});
        EXPECT_EQ(StatusOf(L"copy.doc"), c.finalStatus) << label;
        ExpectReportedSuccessesAreStored();
    }
}

TEST_F(FaultTest, ACopyTheServiceWillNotHandOutIsUploadedUnderTheNextNumber)
{
    // A copy that is refused with 404 or 403 cannot be compared, now or later, so the file is
    // uploaded as report_1.doc without a retry, although the bytes are equal.
    struct Case
    {
        int status;
        const wchar_t* finalStatus;
    } cases[] = {
        {404, L"Uploaded as \"report_1.doc\""},
        {403, L"Uploaded as \"report_1.doc\""},
        // A server error stays a failure that is retried, and the retry compares.
        {503, L"1) File matches server copy"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        emulator.Reset();
        emulator.CreateDocument(EMULATOR_ACCOUNT, L"report.doc", "file", "", "application/msword", "same");
        // The 503 is served once, so that the retry can download the copy. The refusals would last
        // for further requests, but the status without a number shows that one try was enough.
        emulator.AddFault(CJson::Object{{"path", "/download/"},
                                        {"count", c.status == 503 ? 1 : 10},
                                        {"status", c.status},
                                        {"errorsDocument", false}});
        Run({files.Write(L"refused" + std::to_wstring(++n) + L"\\report.doc", "same")});
        EXPECT_EQ(StatusOf(L"report.doc"), c.finalStatus) << c.status;
        ExpectReportedSuccessesAreStored();
    }
}

TEST_F(FaultTest, AServerErrorAtLoginIsRetried)
{
    // Without a token the job must log in, and the login is where the fault waits.
    GetSettings().authToken.clear();
    emulator.AddFault(CJson::Object{{"path", "ClientLogin"}, {"status", 503}, {"errorsDocument", false}});
    Run({files.Write(L"a.doc", "a")});
    // A 503 says nothing about the password, so it is retried, unlike a refused login.
    EXPECT_EQ(StatusOf(L"a.doc"), L"1) Uploaded");
    ExpectReportedSuccessesAreStored();
}

TEST_F(FaultTest, AStalledServerStoppedByTheUser)
{
    // Far longer than the test should take: the stop must not wait for this reply.
    emulator.AddFault(CJson::Object{{"path", "contents"}, {"delay", 60}});
    Drop({files.Write(L"stalled.doc", "s")});
    // Makes sure that the job is waiting for the service when it is stopped, not still on its way
    // there.
    ASSERT_TRUE(WaitForRequest("contents"));
    // Cleared so that the check below shows that a stop brings up no balloon of its own.
    window->tray.lastBalloonText.clear();
    // The same command starts a run and stops one. The status is read directly afterwards, so the
    // stop must be complete when the command returns.
    Command(ID_UPLOAD);
    EXPECT_EQ(StatusOf(L"stalled.doc"), L"Stopped");
    EXPECT_TRUE(window->tray.lastBalloonText.empty());
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));
}

TEST_F(FaultTest, ServerErrorsOnEachRequest)
{
    // Folder requests are met by a dropped folder whose folders are missing; the others by
    // files dropped on their own, which go to the top level (no folder requests).
    struct Case
    {
        const char* method;
        const char* path;
        bool errorsDocument;
        int status;
        bool dropFolder;
        const wchar_t* finalStatus;
    } cases[] = {
        {"GET", "-/folder", false, 500, true, L"3) Processing folders - HTTP 500"},
        {"GET", "-/folder", true, 503, true, L"3) Processing folders - Unavailable"},
        {"POST", "private/full$", false, 500, true, L"3) Processing folders - HTTP 500"},
        {"GET", "contents", true, 500, false, L"3) Checking for file copy - Unavailable"},
        {"GET", "contents", false, 503, false, L"3) Checking for file copy - HTTP 503"},
        {"POST", "private/full\\?", false, 503, false, L"3) HTTP 503"},
        {"POST", "private/full\\?", true, 500, false, L"3) Unavailable"},
        // A server error at login is retried; a refused login and a refused fresh token end
        // the run at once.
        {"POST", "ClientLogin", false, 500, false, L"3) Authorizing - HTTP 500"},
        {"POST", "ClientLogin", true, 503, false, L"3) Authorizing - HTTP 503"},
        {"POST", "ClientLogin", false, 403, false, L"Authorizing - Forbidden"},
        {"POST", "private/full\\?", false, 401, false, L"Access denied"},
    };
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 1);
    OpenWindow();
    window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED); // uploads carry ?convert=false
    int n = 0;
    for (const Case& c : cases)
    {
        emulator.Reset();
        GetSettings().authToken.clear();
        std::wstring folder = L"case" + std::to_wstring(++n);
        std::wstring file = files.Write(folder + L"\\Sub\\file.doc", "bytes");
        std::wstring second = files.Write(folder + L"\\Sub\\second.doc", "second");
        emulator.AddFault(CJson::Object{{"method", c.method}, {"path", c.path}, {"count", 10}, {"status", c.status},
                                        {"errorsDocument", c.errorsDocument}, {"code", "Unavailable"},
                                        {"reason", ""}});
        if (c.dropFolder)
            Run({files.Path(folder)});
        else
            Run({file, second});
        std::string label = std::string(c.method) + " " + c.path + " " + std::to_string(c.status);
        EXPECT_EQ(StatusOf(L"file.doc"), c.finalStatus) << label;
        // A refusal ends the run at its first file; the others fail both files for good.
        std::wstring failed = c.finalStatus[0] == L'3' ? L"2" : L"1";
        EXPECT_EQ(window->tray.lastBalloonText,
                  L"Upload stopped because of an error\n0 uploaded, 0 already there, " + failed + L" failed")
            << label;
        EXPECT_TRUE(emulator.State(EMULATOR_ACCOUNT)["documents"].AsArray().empty()) << label;
    }
}

TEST_F(FaultTest, RepliesThatCannotBeRead)
{
    // Each fault leaves a reply that was received but cannot be used: broken or foreign XML, a
    // feed cut after 300 bytes, or a next link that leads to another host or to plain http. Such a
    // link is treated like a parse error and not followed.
    struct Case
    {
        CJson fault;
        const wchar_t* dropped; // "Sub" exists on the service, "New" does not
        const wchar_t* finalStatus;
    } cases[] = {
        {CJson::Object{{"path", "-/folder"}, {"count", 10}, {"malformedXml", true}}, L"Sub",
         L"3) Processing folders - Error parsing server reply"},
        {CJson::Object{{"path", "-/folder"}, {"count", 10}, {"wrongRoot", true}}, L"Sub",
         L"3) Processing folders - Error parsing server reply"},
        {CJson::Object{{"path", "contents"}, {"count", 10}, {"truncate", 300}}, L"Sub",
         L"3) Checking for file copy - Error parsing server reply"},
        {CJson::Object{{"path", "-/folder"}, {"count", 10}, {"nextLinkHost", "elsewhere.example:443"}}, L"Sub",
         L"3) Processing folders - Error parsing server reply"},
        {CJson::Object{{"path", "contents"}, {"count", 10}, {"nextLinkScheme", "http"}}, L"Sub",
         L"3) Checking for file copy - Error parsing server reply"},
        // A created folder's reply without an entry, hence without an id: the folder exists
        // nonetheless, and the retry finds it.
        {CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"count", 10}, {"truncate", 0}}, L"New",
         L"1) Uploaded"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        emulator.Reset();
        OpenWindow(); // the window keeps the last folder's id for as long as it lives
        // Two pages of folders and two pages of contents, so that next links are followed.
        for (const wchar_t* title : {L"x1", L"x2", L"x3"})
            emulator.CreateFolder(EMULATOR_ACCOUNT, title, "");
        // The fourth folder, so it is not in the first page of the feed if the pages hold fewer
        // than four.
        std::string sub = emulator.CreateFolder(EMULATOR_ACCOUNT, L"Sub", "");
        for (const wchar_t* title : {L"a.doc", L"b.doc", L"c.doc"})
            emulator.CreateDocument(EMULATOR_ACCOUNT, title, "document", sub, "application/msword", "x");
        // The dropped folder gives the remote path its name: unreadable1\\Sub is looked up as Sub
        // at the top level.
        std::wstring folder = L"unreadable" + std::to_wstring(++n) + L"\\" + c.dropped;
        files.Write(folder + L"\\file.doc", "bytes");
        emulator.AddFault(c.fault);
        Run({files.Path(folder)});
        EXPECT_EQ(StatusOf(L"file.doc"), c.finalStatus) << c.fault.Serialize();
        // Has something to check in the last case alone; rows that ended in an error are passed
        // over.
        ExpectReportedSuccessesAreStored();
        CJson state = emulator.State(EMULATOR_ACCOUNT);
        // Four folders were set up, and New makes five. A sixth would mean that the retry had
        // created New again instead of finding it. The wstring makes this a comparison of text,
        // not of pointers.
        EXPECT_EQ(state["folders"].Size(), c.dropped == std::wstring(L"New") ? 5u : 4u) << c.fault.Serialize();
    }
}
