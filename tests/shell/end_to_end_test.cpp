/*
 * Runs the built executables, the command-line companion and in many tests the program itself, as
 * separate processes against an emulator of both services. Paths go from files on disk through the
 * companion to a window and on to the emulator; the results are read back from its state and
 * request log, from the list rows and from the stored settings. Tests that start the real program
 * first close this process's window and lift its private registry view, and they delete the
 * settings key before they fill it, since the child reads the user's real key. That key and the
 * saved queue are shared by such tests, so they clean both up and cannot run side by side. The
 * socket header stands first because windows.h would otherwise bring in the older winsock.h, whose
 * declarations clash with it.
 */
#include <winsock2.h>

#include "protocol/drive/authorization.h"
#include "protocol/drive/redirect_receiver.h"
#include "settings/registry.h"
#include "tests/shell/real_program.h"
#include "tests/shell/window_fixture.h"
#include "tests/support/drive_account.h"
#include "util/digest.h"
#include "util/scoped.h"
#include "util/text.h"

#include <shlobj.h>

#include <cstddef>

#include <algorithm>
#include <map>
#include <set>

namespace
{
// A tree of a few dozen files: documents of the accepted types in nested folders, pictures
// that an account without premium refuses, and two files with server copies.
class EndToEndTest : public MainWindowTest
{
  protected:
    // Writes 34 files: four kinds of eight, plus same.doc and differ.doc. Without premium the 8
    // pictures are refused, which leaves the 26 rows that the tests count on.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        for (int i = 0; i < 8; ++i)
        {
            // Length and content both vary with i, so no two letters can be taken for copies of
            // each other.
            files.Write(L"Tree\\A\\letter" + std::to_wstring(i) + L".doc", TestBytes(2000 + i, i));
            files.Write(L"Tree\\A\\B\\sheet" + std::to_wstring(i) + L".csv", "a,b\n" + std::to_string(i));
            files.Write(L"Tree\\C\\note" + std::to_wstring(i) + L".txt", "note " + std::to_string(i));
            files.Write(L"Tree\\C\\picture" + std::to_wstring(i) + L".jpg", "jpeg");
        }
        // These two have namesakes on the service: same.doc with equal bytes, to be matched, and
        // differ.doc with other bytes, to be stored beside the old one as differ_1.doc.
        files.Write(L"Tree\\A\\same.doc", "same bytes");
        files.Write(L"Tree\\A\\differ.doc", "new bytes");
        std::string tree = emulator.CreateFolder(EMULATOR_ACCOUNT, L"Tree", "");
        std::string a = emulator.CreateFolder(EMULATOR_ACCOUNT, L"A", tree);
        emulator.CreateDocument(EMULATOR_ACCOUNT, L"same.doc", "file", a, "application/msword", "same bytes");
        emulator.CreateDocument(EMULATOR_ACCOUNT, L"differ.doc", "file", a, "application/msword", "old bytes");
        // WaitForQuiet counts the requests in the log, so what was logged while the tree was
        // prepared must not count towards its minimum.
        emulator.ClearLog();
    }

    // The titles of the account's documents by the title path of their folder.
    std::map<std::wstring, std::set<std::wstring>> StoredTree()
    {
        // Builds the map in two passes: first every folder by its id, then the documents, whose
        // paths can be resolved only when the folders are known.
        CJson state = emulator.State(EMULATOR_ACCOUNT);
        // Folder id to its title and its parent's id; an empty parent id marks the top level.
        std::map<std::string, std::pair<std::wstring, std::string>> folders;
        for (const CJson& folder : state["folders"].AsArray())
            folders[folder["id"].AsString()] = {folder["title"].AsWide(),
                                                folder["parents"].Size() ? folder["parents"][0].AsString() : ""};
        // Climbs from the folder to the top level and puts each title in front: for the folder B
        // the path grows from "B" to "A\B" to "Tree\A\B". An empty id gives an empty path, which
        // is the key of documents at the top level. The climb ends only if the parents form no
        // cycle.
        auto pathOf = [&](std::string id) {
            std::wstring path;
            while (!id.empty())
            {
                path = folders[id].first + (path.empty() ? L"" : L"\\" + path);
                id = folders[id].second;
            }
            return path;
        };
        // The titles are a set, so two documents of one title in one folder show as a single
        // entry.
        std::map<std::wstring, std::set<std::wstring>> tree;
        for (const CJson& document : state["documents"].AsArray())
            tree[pathOf(document["parents"].Size() ? document["parents"][0].AsString() : "")].insert(
                document["title"].AsWide());
        return tree;
    }

    // Waits until the emulator has been quiet for a while after the run's requests.
    void WaitForQuiet(size_t atLeastRequests)
    {
        // Quiet means that the log has reached the minimum and has not grown for 1.5 s. A pause of
        // the run longer than that looks like its end, so the minimum must be high enough to lie
        // behind the pauses a test expects.
        size_t seen = 0;
        DWORD since = GetTickCount();
        // The result is dropped: when the two minutes run out the caller simply goes on, and its
        // own expectations have to notice what is missing.
        PumpUntil(
            [&] {
                size_t now = emulator.Log().Size();
                if (now != seen)
                {
                    // Any growth restarts the quiet time, also growth below the minimum.
                    seen = now;
                    since = GetTickCount();
                }
                // The unsigned subtraction stays right when the tick count wraps around to zero.
                return seen >= atLeastRequests && GetTickCount() - since > 1500;
            },
            120000);
    }

    // Compares whole sets, so a surplus document fails the test as much as a missing one: 11
    // titles in A, 8 in B, 8 in C, and no pictures.
    void ExpectTheTreeOnTheService()
    {
        std::map<std::wstring, std::set<std::wstring>> tree = StoredTree();
        std::set<std::wstring> a, b, c;
        for (int i = 0; i < 8; ++i)
        {
            a.insert(L"letter" + std::to_wstring(i) + L".doc");
            b.insert(L"sheet" + std::to_wstring(i) + L".csv");
            c.insert(L"note" + std::to_wstring(i) + L".txt");
        }
        // The old differ.doc stays on the service; the new bytes lie beside it under the numbered
        // name.
        a.insert({L"same.doc", L"differ.doc", L"differ_1.doc"});
        EXPECT_EQ(tree[L"Tree\\A"], a);
        EXPECT_EQ(tree[L"Tree\\A\\B"], b);
        EXPECT_EQ(tree[L"Tree\\C"], c);
        // The three lookups above would have inserted a missing folder as an empty entry, so this
        // size says something else: no document lies at the top level or in a fourth folder.
        EXPECT_EQ(tree.size(), 3u);
    }
};
} // namespace

// The companion is a real process here, the window is this process's own. Of the 26 accepted files
// same.doc is matched and the other 25 are uploaded, which gives the numbers of the balloon.
TEST_F(EndToEndTest, TheCompanionHandsATreeToTheWindow)
{
    OpenWindow();
    EXPECT_EQ(RunProgram(WindowsPath(PAPERLIFT_SEND_EXE), L"\"" + files.Path(L"Tree") + L"\""), 0u);
    // The paths are queued from the message loop. Without this pumping WaitForRunEnd could look
    // before the run has begun.
    PumpFor(100);
    ASSERT_TRUE(WaitForRunEnd(120000));
    EXPECT_EQ(window->tray.lastBalloonText, L"Upload completed successfully\n25 uploaded, 1 already there, 0 failed");

    // Keyed by file name, which works because no name occurs twice in the tree; column 2 holds the
    // name, column 4 the status.
    std::map<std::wstring, std::wstring> statuses;
    for (int row = 0; row < Rows(); ++row)
        statuses[Cell(row, 2)] = Cell(row, 4);
    EXPECT_EQ(statuses.size(), 26u); // the 8 pictures were refused
    EXPECT_EQ(statuses[L"same.doc"], L"File matches server copy");
    EXPECT_EQ(statuses[L"differ.doc"], L"Uploaded as \"differ_1.doc\"");
    EXPECT_EQ(statuses[L"note3.txt"], L"Uploaded");
    for (int row = 0; row < Rows(); ++row)
        EXPECT_EQ(Cell(row, 1), L"*");
    ExpectTheTreeOnTheService();
}

// The companion has to be started without waiting for it, because this thread must go on blocking
// its own window while the companion already tries to deliver.
TEST_F(EndToEndTest, AHandOffToAWindowThatTookNoMessageForSecondsIsDeliveredWhenItAnswers)
{
    // The window's thread takes no message for 6 s, then the companion hands the tree over
    // while it still takes none: the platform counts a window as hung after 5 s. The
    // companion waits for the answer instead of giving the paths up at once.
    OpenWindow();
    // Sleep and not PumpFor: the thread must dispatch nothing for the window to count as hung.
    Sleep(6000);
    std::wstring program = WindowsPath(PAPERLIFT_SEND_EXE);
    // CreateProcessW may write into the command line it is given, hence a local string that is not
    // const.
    std::wstring commandLine = L"\"" + program + L"\" \"" + files.Path(L"Tree") + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    // No CloseHandle follows in this test: the two wrappers hold the process and thread handles
    // from here on.
    CHandle companion(process.hProcess), thread(process.hThread);
    // Another 4 s without messages, now with the companion waiting: 10 s in all for the window.
    Sleep(4000);
    // Polls with a zero timeout between messages. A blocking wait for the process would deadlock,
    // since the companion ends only when this thread has taken its message.
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(companion.Get(), 0) == WAIT_OBJECT_0; }, 60000));
    // A start value other than 0, so that a failed query of the exit code cannot pass for success.
    DWORD code = 0xDEAD;
    GetExitCodeProcess(companion.Get(), &code);
    EXPECT_EQ(code, 0u);
    // The companion's exit says that the paths were delivered, not that the folder has been
    // searched; the rows are counted after that.
    WaitForAdded();
    EXPECT_EQ(Rows(), 26);
}

// Hands the same tree over twice, the second time with a backslash at its end. Were that read as
// "the contents of Tree", the service would gain the folders A, A\B and C at the top level.
TEST_F(EndToEndTest, ATrailingBackslashNamesTheFolderItself)
{
    // As a shell's completion writes it: the tree is recreated under its own name, into the
    // folders of the first hand-off, not its subfolders at the top level.
    OpenWindow();
    EXPECT_EQ(RunProgram(WindowsPath(PAPERLIFT_SEND_EXE), L"\"" + files.Path(L"Tree") + L"\""), 0u);
    PumpFor(100);
    ASSERT_TRUE(WaitForRunEnd(120000));
    ASSERT_EQ(files.Path(L"Tree").find(L' '), std::wstring::npos) << "the path goes unquoted";
    // Without quotes, because under the usual parsing rules a backslash before the closing quote
    // makes that quote a literal character. The check above makes sure that no space splits the
    // path.
    EXPECT_EQ(RunProgram(WindowsPath(PAPERLIFT_SEND_EXE), files.Path(L"Tree") + L"\\"), 0u);
    PumpFor(100);
    ASSERT_TRUE(WaitForRunEnd(120000));
    // Still 26 rows and not 52 after the second hand-off.
    ASSERT_EQ(Rows(), 26);
    std::set<std::wstring> folders;
    // Only the folder paths are compared here; the contents of the folders are the subject of the
    // test before.
    for (const auto& [folder, titles] : StoredTree())
        folders.insert(folder);
    EXPECT_EQ(folders, std::set<std::wstring>({L"Tree\\A", L"Tree\\A\\B", L"Tree\\C"}));
}

TEST_F(EndToEndTest, TwoCompanionsStartedTogetherBothDeliver)
{
    // Nothing runs: both start the program, one of which wins the single instance; the other
    // companion waits for the winner's window instead of giving up.
    CloseWindow();
    // Undone before the key is deleted and filled: the override holds for this process alone, and
    // the programs started below read the user's real key.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    settingsKey.Delete();
    // Everything the started program is to find is written after the delete above. The delete also
    // clears what a test that ended at a failed assertion may have left.
    PointServiceAt(emulator.Host(), emulator.Host());
    ScaleRetryWaits(0);
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD);
    GetSettings().SaveFlags();
    // The key was just deleted, so no start of the program has recorded its path there; the test
    // writes it so that the companions know what to start.
    settingsKey.PutString(L"Executable", WindowsPath(PAPERLIFT_EXE));

    std::wstring send = WindowsPath(PAPERLIFT_SEND_EXE);
    std::vector<std::wstring> sent = {files.Write(L"one.doc", "1"), files.Write(L"two.doc", "2")};
    // The raw process information is kept, with its handles open, until the second loop has waited
    // for both companions and closed them.
    std::vector<PROCESS_INFORMATION> senders;
    // Both companions are started before either is waited for; waiting inside this loop would let
    // the first finish and there would be no race.
    for (const std::wstring& path : sent)
    {
        std::wstring commandLine = L"\"" + send + L"\" \"" + path + L"\"";
        STARTUPINFOW startup = {sizeof(startup)};
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(send.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process));
        senders.push_back(process);
    }
    for (PROCESS_INFORMATION& process : senders)
    {
        // Up to a minute for each companion, because it has to wait until the program that won has
        // its window up.
        EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 60000));
        DWORD code = 0xDEAD;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // The uploads happen in another process, so the request log is the sign that they are over: at
    // least four requests, then 1.5 s without a new one.
    WaitForQuiet(4);
    // This process's own window was closed above, so a window of the class belongs to the started
    // program.
    HWND running = FindWindowW(MAIN_WINDOW_CLASS, nullptr);
    ASSERT_NE(running, nullptr);
    DWORD processId = 0;
    GetWindowThreadProcessId(running, &processId);
    // Nothing here came from StartPaperlift, so the pair of process handle and window that
    // ExitPaperlift takes is put together by hand; SYNCHRONIZE is the right needed to wait for the
    // end.
    ExitPaperlift({OpenProcess(SYNCHRONIZE, FALSE, processId), running});
    // Files handed over on their own go to the top level, whose key in the map is the empty path.
    EXPECT_EQ(StoredTree()[L""], std::set<std::wstring>({L"one.doc", L"two.doc"}));
    // This is the user's real key, so it must not outlive the test.
    settingsKey.Delete();
}

// The program, the companion and the settings are all real: the companion finds no running window
// and starts the program that lies beside it. With premium and conversion off, the pictures are
// accepted and an identical copy can be recognised.
TEST_F(EndToEndTest, TheRealProgramUploadsWhatTheCompanionSends)
{
    // The program uses the prefix's own settings key: the test's private one is only this
    // process's view, so the settings go where the program reads them.
    CloseWindow();
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    settingsKey.Delete();
    PointServiceAt(emulator.Host(), emulator.Host());
    ScaleRetryWaits(0);
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 1); // premium: pictures too, unconverted
    // With conversion on the service would keep same.doc in another form; stored as it is, its
    // bytes can be compared, which the count of same_1.doc checks below.
    GetSettings().convertDocs = 0;
    GetSettings().SaveFlags();

    // Both programs unpacked side by side, never started: the companion starts the
    // Paperlift.exe beside it, which records itself as "Executable".
    std::wstring program = files.MakeFolder(L"bin") + L"\\Paperlift.exe";
    std::wstring send = files.Path(L"bin\\paperlift-send.exe");
    ASSERT_TRUE(CopyFileW(WindowsPath(PAPERLIFT_EXE).c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(WindowsPath(PAPERLIFT_SEND_EXE).c_str(), send.c_str(), FALSE));
    EXPECT_EQ(RunProgram(send, L"\"" + files.Path(L"Tree") + L"\""), 0u);
    WaitForQuiet(40);

    HWND running = FindWindowW(MAIN_WINDOW_CLASS, nullptr);
    ASSERT_NE(running, nullptr);
    DWORD processId = 0;
    GetWindowThreadProcessId(running, &processId);
    // Opened before the exit is asked for: the handle keeps standing for this process even after
    // it has ended.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
    // Posted and not sent, so the test does not depend on the window answering while it is being
    // destroyed.
    PostMessageW(running, WM_COMMAND, ID_EXIT, 0);
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    CloseHandle(process);

    // Read after the program has ended, so no upload can still change it.
    std::map<std::wstring, std::set<std::wstring>> tree = StoredTree();
    EXPECT_EQ(tree[L"Tree\\A"].count(L"same.doc"), 1u);
    EXPECT_EQ(tree[L"Tree\\A"].count(L"same_1.doc"), 0u) << "an unconverted identical copy is matched";
    EXPECT_EQ(tree[L"Tree\\A"].count(L"differ_1.doc"), 1u);
    // The 8 letters, then same.doc, differ.doc and differ_1.doc.
    EXPECT_EQ(tree[L"Tree\\A"].size(), 8u + 3u);
    EXPECT_EQ(tree[L"Tree\\A\\B"].size(), 8u);
    // The 8 notes and, thanks to premium, the 8 pictures.
    EXPECT_EQ(tree[L"Tree\\C"].size(), 16u);

    // A fresh object loaded from the registry shows what the program stored; GetSettings would
    // show this process's own copy.
    CSettings stored;
    stored.Load();
    EXPECT_EQ(stored.firstStart, 0);
    EXPECT_EQ(stored.convertDocs, 0);
    // The path is that of the copy in bin, which proves that the companion started its neighbour.
    EXPECT_EQ(stored.executable, program);
    settingsKey.Delete();
}

namespace
{
// The companion handing paths to the window of this process.
class CompanionTest : public MainWindowTest
{
  protected:
    // Leaves one row, first.doc, in a run held at its login. The row counts of these tests
    // therefore start at 1, and row 0 is first.doc.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        OpenWindow();
        // Batches join a run that stays in its first login.
        emulator.AddFault(CJson::Object{{"path", "ClientLogin"}, {"delay", 60}, {"count", 10}});
        Drop({files.Write(L"first.doc", "f")});
        // The drop may have shown a balloon of its own; emptied, the text can come only from what
        // a test hands over.
        window->tray.lastBalloonText.clear();
    }
    // Returns the companion's exit code and collects its output. It waits until the files are
    // added, so a caller may check rows and balloon at once.
    DWORD Send(const std::wstring& arguments, std::string& output)
    {
        DWORD code = RunProgram(WindowsPath(PAPERLIFT_SEND_EXE), arguments, &output);
        PumpFor(100); // the copy is queued from the message loop
        WaitForAdded();
        return code;
    }
};
} // namespace

// One missing path does not hold back the others: the exit code tells of the failure, yet
// there.doc is queued as the second row.
TEST_F(CompanionTest, AMissingPathIsReportedAndNotHandedOver)
{
    std::wstring missing = files.Path(L"missing.doc");
    std::string output;
    EXPECT_NE(Send(L"\"" + files.Write(L"there.doc", "t") + L"\" \"" + missing + L"\"", output), 0u);
    EXPECT_EQ(output, "paperlift-send: no such file or folder: " + ToUtf8(missing) + "\n");
    EXPECT_EQ(window->tray.lastBalloonText, L"1 file(s) queued for upload");
    EXPECT_EQ(Rows(), 2);

    // Nothing that exists: nothing is handed over at all.
    window->tray.lastBalloonText.clear();
    output.clear();
    EXPECT_NE(Send(L"\"" + missing + L"\"", output), 0u);
    // Exactly one line end: the missing path is reported once, with no further message about
    // having nothing to send.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_TRUE(window->tray.lastBalloonText.empty());
    EXPECT_EQ(Rows(), 2);
}

// A help switch wins over a valid path after it: the usage is printed, the exit code is 0 and
// nothing is handed over, so the one row is still first.doc.
TEST_F(CompanionTest, HelpSwitchesPrintTheUsage)
{
    for (const wchar_t* help : {L"/?", L"-h", L"--help"})
    {
        std::string output;
        EXPECT_EQ(Send(std::wstring(help) + L" \"" + files.Path(L"first.doc") + L"\"", output), 0u) << ToUtf8(help);
        EXPECT_EQ(output.rfind("usage: paperlift-send PATH... | @FILE\n", 0), 0u) << output;
    }
    EXPECT_TRUE(window->tray.lastBalloonText.empty());
    EXPECT_EQ(Rows(), 1);
}

TEST_F(CompanionTest, AResponseFileCarriesMorePathsThanACommandLine)
{
    // Far beyond the 32,767 characters of one command line; UTF-8 with its mark, CRLF line
    // ends and an empty line, as an editor or a script writes them.
    constexpr int COUNT = 1500;
    std::string list = "\xEF\xBB\xBF";
    size_t characters = 0;
    for (int i = 0; i < COUNT; ++i)
    {
        std::wstring path =
            files.Write(L"Many\\a document with a rather long name " + std::to_wstring(i) + L".doc", "m");
        // The list starts with the UTF-8 mark, which must not become part of the first path.
        list += ToUtf8(path) + "\r\n";
        // Counts what the path would take on a command line: itself, two quotes and a space.
        characters += path.size() + 3;
    }
    std::wstring accented = files.Write(L"\u00DCbersicht \u00E9t\u00E9.doc", "u");
    // The line before already ended, so the leading line break makes an empty line, which must not
    // count as a path. The last line ends in a bare line feed, unlike the others.
    list += "\r\n" + ToUtf8(accented) + "\n";
    // Guards the test's own premise: with shorter paths the list would fit a command line and
    // prove nothing.
    ASSERT_GT(characters, 32767u);
    std::wstring listFile = files.Write(L"paths.txt", list);

    std::string output;
    // The @ stands before the quotes; the usual parsing joins both into one argument.
    EXPECT_EQ(Send(L"@\"" + listFile + L"\"", output), 0u) << output;
    // The 1500 documents and the accented one make 1501; first.doc brings the rows to 1502.
    EXPECT_EQ(window->tray.lastBalloonText, std::to_wstring(COUNT + 1) + L" file(s) queued for upload");
    ASSERT_EQ(Rows(), COUNT + 2);
    // Row 0 is first.doc and rows 1 to 1500 are the documents, so the accented file, last in the
    // list, is row 1501.
    EXPECT_EQ(Cell(COUNT + 1, 2), L"\u00DCbersicht \u00E9t\u00E9.doc");
}

TEST_F(CompanionTest, AResponseFileInUtf16IsReadAndOneInNeitherIsRefused)
{
    // As Windows PowerShell 5 writes with ">": UTF-16 after its mark, CRLF line ends.
    std::wstring first = files.Write(L"\u00C4rger.doc", "a"), second = files.Write(L"second.doc", "b");
    std::wstring text = first + L"\r\n" + second + L"\r\n";
    std::string utf16 = "\xFF\xFE";
    // Low byte first, as the mark FF FE announces. A wchar_t is one UTF-16 unit on Windows, so
    // every character can be written in two bytes.
    for (wchar_t c : text)
        utf16 += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    std::string output;
    EXPECT_EQ(Send(L"@\"" + files.Write(L"utf16.txt", utf16) + L"\"", output), 0u) << output;
    EXPECT_EQ(window->tray.lastBalloonText, L"2 file(s) queued for upload");
    EXPECT_EQ(Cell(1, 2), L"\u00C4rger.doc");

    output.clear();
    // The byte C4 opens a two-byte sequence in UTF-8, but a carriage return follows, so the text
    // is not valid UTF-8; without a mark it is not taken for UTF-16 either.
    std::wstring neither = files.Write(L"latin1.txt", ToUtf8(files.Path(L"second.doc")) + "\xC4\r\n");
    EXPECT_NE(Send(L"@\"" + neither + L"\"", output), 0u);
    EXPECT_EQ(output, "paperlift-send: the response file " + ToUtf8(neither) + " is neither UTF-8 nor UTF-16 text\n");
    // first.doc and the two files of the UTF-16 list; the refused list added nothing.
    EXPECT_EQ(Rows(), 3);
}

// Starts the program twice with the same queue file. The first start gets 8 files that cannot go
// up, the second must show them again without starting a run, and the file itself is read at the
// end.
TEST_F(EndToEndTest, TheRealProgramKeepsWaitingFilesAcrossARestart)
{
    CloseWindow();
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    settingsKey.Delete();
    PointServiceAt(emulator.Host(), emulator.Host());
    ScaleRetryWaits(0);
    StoreAccount(EMULATOR_ACCOUNT, L"wrong"); // the run ends at its login: every file waits
    GetSettings().SaveFlags();
    wchar_t folder[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)));
    // The queue lies in the user's local application data, outside the test's own folder and
    // registry key, so it has to be deleted by hand before and after, or rows of another test
    // would be restored.
    std::wstring queueFile = std::wstring(folder) + L"\\Paperlift\\queue.json";
    DeleteFileW(queueFile.c_str());

    auto start = [] { return StartPaperlift(0); };
    auto exit = ExitPaperlift;
    // Asks the list of another process. This works because the message carries no pointer, just a
    // number as its result.
    auto rows = [](HWND running) {
        HWND list = FindWindowExW(running, nullptr, WC_LISTVIEWW, nullptr);
        return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    };

    auto first = start();
    ASSERT_NE(first.second, nullptr);
    EXPECT_EQ(RunProgram(WindowsPath(PAPERLIFT_SEND_EXE), L"\"" + files.Path(L"Tree\\C") + L"\""), 0u);
    // One request is enough to wait for: the login is refused, and that ends the run.
    WaitForQuiet(1);
    EXPECT_EQ(rows(first.second), 8); // the notes; the pictures were refused
    exit(first);
    // Checked after the exit and before the next start, so the file is the first instance's work.
    ASSERT_NE(GetFileAttributesW(queueFile.c_str()), INVALID_FILE_ATTRIBUTES);

    // Emptied so that the count after the second start is that start's alone.
    emulator.ClearLog();
    auto second = start();
    ASSERT_NE(second.second, nullptr);
    // Gives a run that should not happen a second to show itself in the log.
    PumpFor(1000);
    EXPECT_EQ(rows(second.second), 8);
    EXPECT_EQ(emulator.Log().Size(), 0u) << "the restored files started a run";
    exit(second);

    HANDLE file = CreateFileW(queueFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file is read in one go, so this test needs it to fit into 65,536 bytes.
    std::string bytes(64 << 10, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    CJson saved = CJson::Parse(bytes);
    EXPECT_EQ(saved["format"].AsInt(), 1);
    ASSERT_EQ(saved["items"].Size(), 8u);
    // The first file carries the text of the failed login, which survived both the saving and the
    // second start.
    EXPECT_EQ(saved["items"][0]["statusText"].AsString(), "Authorizing - BadAuthentication");
    // The numbers count from 1, the saved items from 0: item 7 has the number 8.
    EXPECT_EQ(saved["items"][0]["number"].AsInt(), 1);
    EXPECT_EQ(saved["items"][7]["number"].AsInt(), 8);
    DeleteFileW(queueFile.c_str());
    settingsKey.Delete();
}

// Three starts on one settings key: the first shows the default size and is moved, the second must
// come up where the first was left, the third gets a stored place that lies on no monitor.
TEST_F(EndToEndTest, TheRealProgramRemembersItsPlaceSizeAndColumns)
{
    CloseWindow();
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    settingsKey.Delete();
    PointServiceAt(emulator.Host(), emulator.Host());
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD);
    GetSettings().SaveFlags();

    auto start = [] { return StartPaperlift(300); };
    auto exit = ExitPaperlift;
    // Returns LONG values, which is why the expected pairs are written with the suffix L;
    // make_pair of plain int values would have another type.
    auto size = [](HWND window) {
        RECT rect = {};
        GetWindowRect(window, &rect);
        return std::make_pair(rect.right - rect.left, rect.bottom - rect.top);
    };
    auto listOf = [](HWND running) { return FindWindowExW(running, nullptr, WC_LISTVIEWW, nullptr); };

    // Nothing remembered: the first size.
    auto first = start();
    ASSERT_NE(first.second, nullptr);
    EXPECT_EQ(size(first.second), std::make_pair(550L, 300L));
    EXPECT_EQ(SendMessageW(listOf(first.second), LVM_GETCOLUMNWIDTH, 2, 0), 248) << "File fits the window";
    // Position and size are given together: left 40, top 50, 640 wide, 410 high. The second start
    // is held to these numbers.
    SetWindowPos(first.second, nullptr, 40, 50, 640, 410, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(listOf(first.second), LVM_SETCOLUMNWIDTH, 2, 320);
    PumpFor(200);
    exit(first);

    auto second = start();
    ASSERT_NE(second.second, nullptr);
    RECT rect = {};
    GetWindowRect(second.second, &rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(size(second.second), std::make_pair(640L, 410L));
    EXPECT_EQ(SendMessageW(listOf(second.second), LVM_GETCOLUMNWIDTH, 2, 0), 320);
    exit(second);

    // A place on no monitor keeps its size and comes back into the nearest work area.
    int away[] = {-20000, -20000, -19360, -19590};
    // Left, top, right, bottom: the width is -19360 + 20000 = 640 and the height -19590 + 20000 =
    // 410, the size kept so far. Written while no instance runs, since an exiting one stores its
    // own place.
    settingsKey.PutValue(L"WindowRect", REG_BINARY, away, sizeof(away));
    auto third = start();
    ASSERT_NE(third.second, nullptr);
    GetWindowRect(third.second, &rect);
    RECT work = {};
    // This gives the work area of the primary monitor, which the test takes as the nearest one to
    // the stored place.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(rect.left, work.left);
    EXPECT_EQ(rect.top, work.top);
    // Only the position was corrected; the size came through unchanged.
    EXPECT_EQ(size(third.second), std::make_pair(640L, 410L));
    EXPECT_EQ(SendMessageW(listOf(third.second), LVM_GETCOLUMNWIDTH, 2, 0), 320) << "the columns still fit";
    exit(third);
    settingsKey.Delete();
}

TEST_F(EndToEndTest, TheRealProgramKeepsItsPlaceWhenTheSessionEnds)
{
    // A tray program ends with the session, not by Exit: what Exit keeps is kept when the
    // session asks whether it may end, even if the program is then ended without more ado.
    CloseWindow();
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    settingsKey.Delete();
    PointServiceAt(emulator.Host(), emulator.Host());
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD);
    GetSettings().SaveFlags();

    auto first = StartPaperlift(300);
    ASSERT_NE(first.second, nullptr);
    SetWindowPos(first.second, nullptr, 60, 70, 700, 420, SWP_NOZORDER | SWP_NOACTIVATE);
    HWND list = FindWindowExW(first.second, nullptr, WC_LISTVIEWW, nullptr);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, 300);
    // Sent and not posted: when the call returns the program has handled the question, so whatever
    // it keeps at this point is already stored.
    EXPECT_EQ(SendMessageW(first.second, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    SendMessageW(first.second, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    // Killed instead of asked to exit, so nothing that a normal exit would store can help the
    // second start.
    TerminateProcess(first.first, 0);
    WaitForSingleObject(first.first, 20000);
    // ExitPaperlift is not called for this instance, so the handle is closed here.
    CloseHandle(first.first);

    auto second = StartPaperlift(300);
    ASSERT_NE(second.second, nullptr);
    RECT rect = {};
    GetWindowRect(second.second, &rect);
    // The place set before the session's end: 60, 70, and 700 by 420.
    EXPECT_EQ(rect.left, 60);
    EXPECT_EQ(rect.top, 70);
    EXPECT_EQ(rect.right - rect.left, 700);
    EXPECT_EQ(rect.bottom - rect.top, 420);
    EXPECT_EQ(SendMessageW(FindWindowExW(second.second, nullptr, WC_LISTVIEWW, nullptr), LVM_GETCOLUMNWIDTH, 2, 0),
              300);
    EXPECT_EQ(settingsKey.Number(L"WindowDpi"), 96u);
    ExitPaperlift(second);
    settingsKey.Delete();
}
namespace
{
// The real program signed in to the emulator's Drive side as the settings store it, without
// the browser: the service chosen, the hosts, the client and a refresh token of the account.
class DriveEndToEndTest : public EndToEndTest
{
  protected:
    // Keeps the file tree of the base but closes its window and moves on to the real key. The
    // base's folders belong to the other service, so tests that need copies on Drive create them
    // there.
    void SetUp() override
    {
        EndToEndTest::SetUp();
        CloseWindow();
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        settingsKey.Delete();
        // A queue left by an earlier test would be restored by the program and mix its rows with
        // this test's.
        DeleteFileW(SavedQueue().c_str());
        PointServiceAt(emulator.Host(), emulator.Host());
        ScaleRetryWaits(0);
        StoreDriveAccount();
        GetSettings().convertDocs = 1;
        GetSettings().SaveFlags();
        // Ends the preparation: requests made for the sign-in must not appear among those the
        // tests count.
        emulator.ClearLog();
    }

    // The cleaning is done here and not at the end of the tests, because it then also happens when
    // an assertion ended a test early.
    void TearDown() override
    {
        DeleteFileW(SavedQueue().c_str());
        settingsKey.Delete();
        EndToEndTest::TearDown();
    }

    static std::wstring SavedQueue()
    {
        wchar_t folder[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
        return std::wstring(folder) + L"\\Paperlift\\queue.json";
    }

    // Puts quotes around each path, so a path must not end in a backslash, which would escape the
    // closing quote.
    void Send(const std::vector<std::wstring>& paths)
    {
        std::wstring arguments;
        for (const std::wstring& path : paths)
            arguments += L"\"" + path + L"\" ";
        EXPECT_EQ(RunProgram(WindowsPath(PAPERLIFT_SEND_EXE), arguments), 0u);
    }

    // Returns the new folder's id, which serves as the parent of the next one; "root" stands for
    // the top level.
    std::string DriveFolder(const std::wstring& name, const std::string& parent)
    {
        return emulator.CreateDriveFile(EMULATOR_ACCOUNT, name, L"application/vnd.google-apps.folder", parent);
    }

    // The account's files (folders left out) by the name path of their folder: name -> type.
    std::map<std::wstring, std::map<std::wstring, std::wstring>> DriveTree()
    {
        // Like StoredTree, but Drive's top level is a folder with an id of its own, so the climb
        // has to stop there as well as at an empty id.
        CJson state = emulator.Get("/drive/state?account=tester%40example.com");
        std::string root = state["root"].AsString();
        // Filled completely before any file is placed, as a file may come before its folder in the
        // state.
        std::map<std::string, std::pair<std::wstring, std::string>> folders;
        for (const CJson& file : state["files"].AsArray())
            if (file["mimeType"].AsString() == "application/vnd.google-apps.folder")
                folders[file["id"].AsString()] = {file["name"].AsWide(),
                                                  file["parents"].Size() ? file["parents"][0].AsString() : ""};
        auto pathOf = [&](std::string id) {
            std::wstring path;
            while (!id.empty() && id != root)
            {
                path = folders[id].first + (path.empty() ? L"" : L"\\" + path);
                id = folders[id].second;
            }
            return path;
        };
        std::map<std::wstring, std::map<std::wstring, std::wstring>> tree;
        // Files in the trash are left out; the rest are entered by name with their type, so two of
        // one name in a folder share an entry.
        for (const CJson& file : state["files"].AsArray())
            if (file["mimeType"].AsString() != "application/vnd.google-apps.folder" && !file["trashed"].AsBool())
                tree[pathOf(file["parents"][0].AsString())][file["name"].AsWide()] = file["mimeType"].AsWide();
        return tree;
    }

    // Gives method and path as one text, in the order of the log, so a test can compare the whole
    // conversation or look for a prefix.
    std::vector<std::string> RequestLines()
    {
        std::vector<std::string> lines;
        CJson log = emulator.Log();
        for (const CJson& request : log.AsArray())
            lines.push_back(request["method"].AsString() + " " + request["path"].AsString());
        return lines;
    }
};
} // namespace

// Tree and A already exist on Drive with both namesakes inside, so the program has to find these
// folders to report same.doc as matched and to number differ.doc.
TEST_F(DriveEndToEndTest, TheRealProgramMirrorsATreeIntoDriveFoldersMatchingCopiesWithoutADownload)
{
    std::string tree = DriveFolder(L"Tree", "root");
    std::string a = DriveFolder(L"A", tree);
    emulator.CreateDriveFile(EMULATOR_ACCOUNT, L"same.doc", L"application/msword", a, "same bytes");
    emulator.CreateDriveFile(EMULATOR_ACCOUNT, L"differ.doc", L"application/msword", a, "old bytes");
    emulator.ClearLog();

    auto instance = StartPaperlift(0);
    ASSERT_NE(instance.second, nullptr);
    Send({files.Path(L"Tree")});
    WaitForQuiet(40);
    // Read while the program still runs, because the rows live in its list and go with its window.
    std::map<std::wstring, std::wstring> statuses = RemoteStatuses(instance.second);
    ExitPaperlift(instance);

    // All 34 files have a row here, the 8 pictures included.
    EXPECT_EQ(statuses.size(), 34u) << "the Drive service takes any file";
    EXPECT_EQ(statuses[L"same.doc"], L"File matches server copy");
    EXPECT_EQ(statuses[L"differ.doc"], L"Uploaded as \"differ_1.doc\"");
    EXPECT_EQ(statuses[L"picture3.jpg"], L"Uploaded");
    auto stored = DriveTree();
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[L"Tree\\A"].size(), 8u + 3u);
    EXPECT_EQ(stored[L"Tree\\A\\B"].size(), 8u);
    EXPECT_EQ(stored[L"Tree\\C"].size(), 16u);
    // Converted where the account imports the type, stored as it is otherwise.
    EXPECT_EQ(stored[L"Tree\\C"][L"note3.txt"], L"application/vnd.google-apps.document");
    EXPECT_EQ(stored[L"Tree\\A\\B"][L"sheet3.csv"], L"application/vnd.google-apps.spreadsheet");
    // A picture goes up as the type it is, which the account imports too.
    EXPECT_EQ(stored[L"Tree\\C"][L"picture3.jpg"], L"application/vnd.google-apps.document");
    EXPECT_EQ(stored[L"Tree\\A"][L"differ_1.doc"], L"application/vnd.google-apps.document");
    // The match must have been decided without fetching content: "alt=media" is how Drive is asked
    // for a file's bytes.
    for (const std::string& line : RequestLines())
    {
        EXPECT_EQ(line.find("alt=media"), std::string::npos) << line;
        if (line.rfind("GET /drive/v3/files?", 0) == 0)
        {
            // The text is " in parents " in its URL-encoded form: a listing has to name the folder
            // it looks in.
            EXPECT_NE(line.find("%20in%20parents%20"), std::string::npos) << "a listing of the whole account";
        }
    }
}

// Three files meet a planned series of faults in one run. The expected header ranges follow from
// 64 MiB sent in chunks of 8 MiB.
TEST_F(DriveEndToEndTest, TheRealProgramWaitsOutBusyServersResumesACutAndFindsTheCopyOfALostReply)
{
    std::string bytes = TestBytes(64 << 20, 9);
    std::vector<std::wstring> paths = {files.Write(L"Batch\\lost.bin", TestBytes(300000, 8)),
                                       files.Write(L"Batch\\big.bin", bytes), files.Write(L"Batch\\busy.bin", "busy")};
    // In the order the requests meet them: the first listing is refused for a rate limit and
    // then as unavailable; the first upload's token has expired; the reply of its one request
    // is lost; the big file's fifth chunk is cut after 3 MiB.
    emulator.AddFault(
        CJson::Object{{"path", "^/drive/v3/files\\?"}, {"status", 403}, {"reason", "rateLimitExceeded"}, {"count", 2}});
    emulator.AddFault(CJson::Object{{"path", "^/drive/v3/files\\?"}, {"status", 503}, {"count", 2}});
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "^/upload"}, {"tokenExpired", true}});
    emulator.AddFault(CJson::Object{{"path", "uploadType=multipart"}, {"noReply", true}});
    // A delay of 0 changes nothing; this fault merely uses up the first four chunks, so that the
    // next one strikes the fifth.
    emulator.AddFault(CJson::Object{{"method", "PUT"}, {"delay", 0}, {"count", 4}});
    // The connection closes after 3 MiB and 1000 bytes of the chunk. The ranges below show that
    // the service keeps the full 3 MiB and that the odd 1000 bytes are sent again.
    emulator.AddFault(CJson::Object{{"method", "PUT"}, {"closeAfterBodyBytes", (3 << 20) + 1000}});

    auto instance = StartPaperlift(0);
    ASSERT_NE(instance.second, nullptr);
    Send(paths);
    WaitForQuiet(30);
    std::map<std::wstring, std::wstring> statuses = RemoteStatuses(instance.second);
    ExitPaperlift(instance);

    // The upload was carried out and only its reply lost. The second attempt finds the stored
    // copy, and the row says so instead of "Uploaded".
    EXPECT_EQ(statuses[L"lost.bin"], L"1) File matches server copy");
    EXPECT_EQ(statuses[L"big.bin"], L"Uploaded");
    EXPECT_EQ(statuses[L"busy.bin"], L"Uploaded");
    auto stored = DriveTree();
    EXPECT_EQ(stored[L""].size(), 3u) << "one copy of each, at the top: files dropped on their own";
    CJson state = emulator.Get("/drive/state?account=tester%40example.com");
    for (const CJson& file : state["files"].AsArray())
        if (file["name"].AsString() == "big.bin")
        {
            // A digest over the whole file shows that the pieces on both sides of the cut fit
            // together without a gap or overlap.
            EXPECT_EQ(file["md5"].AsString(), HexText(Digest(DIGEST_MD5, bytes)));
        }

    // Of the big file only the bytes the service had not kept went again.
    long long answered = 0;
    std::vector<std::string> bigRanges;
    CJson log = emulator.Log();
    for (const CJson& request : log.AsArray())
    {
        std::string range =
            request["headers"].Has("Content-Range") ? request["headers"]["Content-Range"].AsString() : "";
        // The total behind the slash, 64 MiB, singles out the big file's requests, both its chunks
        // and the question where the session stands.
        if (request["method"].AsString() != "PUT" || range.find("/67108864") == std::string::npos)
            continue;
        bigRanges.push_back(range);
        // The cut chunk got no answer, so its status is null and its bytes are left out of the
        // sum.
        if (!request["status"].IsNull())
            answered += request["bodyLength"].AsInt();
    }
    // Four chunks before the cut make 32 MiB, and from 35 MiB to the end there are 29 MiB: 61 MiB,
    // which is 64 less the 3 kept from the cut chunk.
    EXPECT_EQ(answered, (64 << 20) - (3 << 20));
    // The next lines read up to index 6, so at least seven entries must exist.
    ASSERT_GE(bigRanges.size(), 7u);
    // The fifth chunk starts at 4 x 8,388,608 = 33,554,432.
    EXPECT_EQ(bigRanges[4], "bytes 33554432-41943039/67108864");
    // After the cut the program asks how much has arrived before it sends anything more.
    EXPECT_EQ(bigRanges[5], "bytes */67108864");
    // The next chunk starts 3 MiB into the cut one, at 33,554,432 + 3,145,728 = 36,700,160, and is
    // again a full 8 MiB long.
    EXPECT_EQ(bigRanges[6], "bytes 36700160-45088767/67108864");
}

// The first instance meets a sign-in that the service ended; the second is stopped once while it
// waits to repeat a request and once while a reply is outstanding.
TEST_F(DriveEndToEndTest, TheRealProgramEndsTheRunOnARevokedSignInAndStopsInABackOffOrAChunkAtOnce)
{
    std::vector<std::wstring> paths = {files.Write(L"Ends\\a.bin", "a"), files.Write(L"Ends\\b.bin", "b")};
    emulator.AddFault(CJson::Object{{"path", "^/token"}, {"invalidGrant", true}});
    auto first = StartPaperlift(0);
    ASSERT_NE(first.second, nullptr);
    Send(paths);
    WaitForQuiet(1);
    std::map<std::wstring, std::wstring> statuses = RemoteStatuses(first.second);
    ExitPaperlift(first);
    EXPECT_EQ(statuses[L"a.bin"], L"Authorizing - Sign in again in Settings");
    // An empty status: the run ended with the first file, and the second was not tried.
    EXPECT_EQ(statuses[L"b.bin"], L"");
    // One request and no more: the refused token is not tried again, and nothing is asked without
    // a sign-in.
    EXPECT_EQ(RequestLines(), std::vector<std::string>{"POST /token"});

    // A fresh sign-in, and the program's own back-off (1 s, then 2 s, ...).
    DeleteFileW(SavedQueue().c_str());
    // The program deleted the refused token, so a new one is stored here before the next instance
    // starts and reads it.
    GetSettings().driveRefreshToken = SignInToDrive(emulator).credentials.refreshToken;
    GetSettings().SaveDriveAccount();
    ScaleBackOff(100);
    emulator.ClearFaults();
    struct Case
    {
        CJson fault;
        const char* request;
        // The second listing means that the first wait is over and the longer second one has
        // begun; for the upload the first request is already the one held back.
        size_t count; // of such requests before the stop
    } cases[] = {
        {CJson::Object{{"path", "^/drive/v3/files\\?"}, {"status", 503}, {"count", 10}}, "GET /drive/v3/files?", 2},
        {CJson::Object{{"path", "uploadType=multipart"}, {"delay", 30}}, "POST /upload", 1},
    };
    auto second = StartPaperlift(0);
    ASSERT_NE(second.second, nullptr);
    int batch = 0;
    for (const Case& c : cases)
    {
        emulator.ClearFaults();
        emulator.AddFault(c.fault);
        emulator.ClearLog();
        ++batch;
        // The stopped file of the case before would wait in front of this one.
        SendMessageW(second.second, WM_COMMAND, ID_CLEAR_LIST, 0);
        Send({files.Write(L"Stops\\" + std::to_wstring(batch) + L"\\stop.bin", TestBytes(1 << 20, batch))});
        // Reads the log anew at every call, counting the lines that begin with the case's request.
        auto seen = [&] {
            size_t count = 0;
            for (const std::string& line : RequestLines())
                count += line.rfind(c.request, 0) == 0 ? 1 : 0;
            return count;
        };
        ASSERT_TRUE(PumpUntil([&] { return seen() >= c.count; }, 20000)) << c.request;
        PumpFor(300); // inside the second wait, or inside the chunk's reply
        size_t before = emulator.Log().Size();
        DWORD start = GetTickCount();
        // The same command starts and stops a run. It is sent, so the call returns when the window
        // has handled it and the time measured is that of the stop.
        SendMessageW(second.second, WM_COMMAND, ID_UPLOAD, 0);
        // After the 300 ms above about 1.7 s of the 2 s wait remain, and the held reply takes 30
        // s, so a stop that sat either of them out would exceed the limit.
        EXPECT_LT(GetTickCount() - start, 1500u) << c.request;
        EXPECT_EQ(RemoteStatuses(second.second)[L"stop.bin"], L"Stopped") << c.request;
        PumpFor(1500);
        // The log has not grown since just before the stop, so no repeat or next chunk went out
        // after it.
        EXPECT_EQ(emulator.Log().Size(), before) << c.request << ": a request after the stop";
    }
    ExitPaperlift(second);
}

// A token endpoint that rotates refresh tokens: each new one is stored (protected) as the
// run gets it, so that the next start signs in with it rather than with the dead one.
TEST_F(DriveEndToEndTest, TheRealProgramStoresARotatedRefreshTokenAndSignsInWithItAfterARestart)
{
    emulator.Post("/drive/config", CJson::Object{{"rotateRefreshTokens", true}});
    std::wstring before = GetSettings().driveRefreshToken;
    // The second round is the real proof: it can upload only if the program signs in with the
    // token that the first round stored.
    for (int start = 1; start <= 2; ++start)
    {
        SCOPED_TRACE(testing::Message() << "start " << start);
        std::wstring name = L"rotated" + std::to_wstring(start) + L".bin";
        auto instance = StartPaperlift(0);
        ASSERT_NE(instance.second, nullptr);
        Send({files.Write(L"Rotation\\" + name, "r")});
        EXPECT_TRUE(PumpUntil([&] { return RemoteStatuses(instance.second)[name] == L"Uploaded"; }, 30000))
            << ToUtf8(RemoteStatuses(instance.second)[name]);
        ExitPaperlift(instance);
        // Loaded anew, because the program wrote the token from its own process.
        CSettings stored;
        stored.Load();
        EXPECT_NE(stored.driveRefreshToken, before) << "the rotated token replaced the one used";
        bool current = false;
        CJson grants = emulator.Get("/drive/grants");
        // The emulator lists the refresh tokens in force; the stored one must be among them, not
        // merely differ from the old one.
        for (const CJson& grant : grants.AsArray())
            current = current || grant["refresh"].AsWide() == stored.driveRefreshToken;
        EXPECT_TRUE(current) << "the stored token is the grant's";
        std::optional<CRegValue> blob = settingsKey.Value(L"DriveRefreshToken");
        ASSERT_TRUE(blob);
        // The raw registry value must not contain the token as readable text.
        EXPECT_EQ(std::string(blob->data.begin(), blob->data.end()).find(ToUtf8(stored.driveRefreshToken)),
                  std::string::npos);
        // The second round must in turn replace the token of the first.
        before = stored.driveRefreshToken;
    }
    // Set back so that tests which run later against the emulator do not get rotating tokens.
    emulator.Post("/drive/config", CJson::Object{{"rotateRefreshTokens", false}});
}

namespace
{
constexpr wchar_t DRIVE_CLIENT_ID[] = L"paperlift-end-to-end.apps.example.com";
constexpr wchar_t DRIVE_CLIENT_SECRET[] = L"end-to-end-secret";

// The real program configured for Drive, nobody signed in, in the prefix's own settings;
// the prefix's browser (the handler of https addresses) is the scripted one, which follows
// the emulator's consent answer to the program's loopback listener. The prefix's own
// handler is put back afterwards.
class DriveSignInTest : public MainWindowTest
{
  protected:
    // No account or refresh token is stored, so the program starts signed out. The client is
    // registered at the emulator and written to the settings with the same ID and secret, as the
    // token endpoint would refuse a pair it does not know.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        settingsKey.Delete();
        emulator.Post("/drive/clients", CJson::Object{{"clientId", ToUtf8(DRIVE_CLIENT_ID)},
                                                      {"clientSecret", ToUtf8(DRIVE_CLIENT_SECRET)},
                                                      {"name", "Paperlift end to end"}});
        // Tests change this answer, so each one starts again from "allow".
        Consent("allow");
        CSettings& settings = GetSettings();
        settings.Load();
        settings.service = SERVICE_DRIVE;
        settings.driveClientId = DRIVE_CLIENT_ID;
        settings.driveClientSecret = DRIVE_CLIENT_SECRET;
        settings.SaveService();
        settings.SaveFlags();
        // The API, the consent page and the token endpoint are separate hosts in the settings;
        // here the one emulator plays all three.
        for (const wchar_t* host : {L"DriveHost", L"SignInHost", L"TokenHost"})
            settingsKey.PutString(host, emulator.Host());

        browser.Install();
    }
    // Restores the browser first, so the prefix's own handler is back whatever the rest of the
    // cleaning does.
    void TearDown() override
    {
        browser.Restore();
        settingsKey.Delete();
        MainWindowTest::TearDown();
    }

    void Consent(const char* answer) { emulator.Post("/drive/config", CJson::Object{{"consent", answer}}); }
    CScriptedBrowser browser;
};
} // namespace

// Goes through sign-in, sign-out and a sign-out that the service refuses in one instance, checking
// after each step the dialog, the registry and the grants at the emulator.
TEST_F(DriveSignInTest, TheRealProgramSignsInThroughTheBrowserAndOutAgain)
{
    size_t grantsBefore = emulator.Get("/drive/grants").Size(); // the emulator's reset keeps them
    auto running = StartPaperlift(300);
    ASSERT_NE(running.second, nullptr);
    EXPECT_EQ(TextOf(running.second), L"Paperlift by Ardvel Quenmoor");

    HWND dialog = OpenSettings(running.second);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(dialog, IDC_DRIVE_USER), L"Not signed in");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_EMAIL)));
    Click(dialog, IDC_SIGN_IN);
    EXPECT_TRUE(WaitForText(dialog, IDC_DRIVE_USER, EMULATOR_ACCOUNT));

    // Stored at once: the address, and the grant's refresh token, protected.
    CJson grants = emulator.Get("/drive/grants");
    // The number of older grants is also the index of the new one: with 2 before, the new grant is
    // entry 2. The assertion makes sure that this entry exists.
    ASSERT_EQ(grants.Size(), grantsBefore + 1);
    EXPECT_EQ(grants[grantsBefore]["clientId"].AsWide(), DRIVE_CLIENT_ID);
    std::wstring refresh = grants[grantsBefore]["refresh"].AsWide();
    CSettings stored;
    stored.Load();
    EXPECT_EQ(stored.driveUser, EMULATOR_ACCOUNT);
    EXPECT_EQ(stored.driveRefreshToken, refresh);
    std::optional<CRegValue> blob = settingsKey.Value(L"DriveRefreshToken");
    ASSERT_TRUE(blob);
    std::string bytes(blob->data.begin(), blob->data.end());
    EXPECT_EQ(bytes.find(ToUtf8(refresh)), std::string::npos);
    // The same search for the token as UTF-16, two bytes for each character, after the one for
    // UTF-8.
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(refresh.c_str()), refresh.size() * 2)),
              std::string::npos);

    Click(dialog, IDOK);
    EXPECT_TRUE(WaitForText(running.second, 0,
                            std::wstring(L"Paperlift by Ardvel Quenmoor - ") + EMULATOR_ACCOUNT + L" (Drive)"));

    // Signing out revokes the grant at the service and forgets the account.
    emulator.ClearLog();
    dialog = OpenSettings(running.second);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(dialog, IDC_DRIVE_USER), EMULATOR_ACCOUNT);
    Click(dialog, IDC_SIGN_OUT);
    EXPECT_TRUE(WaitForText(dialog, IDC_DRIVE_USER, L"Not signed in"));
    EXPECT_EQ(emulator.Get("/drive/grants").Size(), grantsBefore);
    CJson log = emulator.Log();
    // Signing out takes one request, the revocation, and nothing else.
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log[0]["path"].AsString(), "/revoke");
    EXPECT_EQ(log[0]["status"].AsInt(), 200);
    EXPECT_FALSE(Stored(L"DriveUser"));
    EXPECT_FALSE(Stored(L"DriveRefreshToken"));
    stored.Load();
    EXPECT_EQ(stored.driveClientId, DRIVE_CLIENT_ID) << "the client stays for the next sign-in";

    // A revocation the service refuses still forgets the account here, and says so.
    Click(dialog, IDC_SIGN_IN);
    ASSERT_TRUE(WaitForText(dialog, IDC_DRIVE_USER, EMULATOR_ACCOUNT));
    emulator.AddFault(CJson::Object{{"path", "^/revoke"}, {"status", 400}});
    Click(dialog, IDC_SIGN_OUT);
    HWND box = nullptr;
    // Message boxes and dialogs share the system class #32770, so the title tells the warning from
    // the settings dialog.
    ASSERT_TRUE(PumpUntil([&] { return (box = FindWindowW(L"#32770", PRODUCT_TITLE)) != nullptr; }));
    // 0xFFFF is the id that a message box gives its text. The box can be found before the text is
    // in it, hence the second wait.
    EXPECT_TRUE(
        PumpUntil([&] { return TextOf(box, 0xFFFF).find(L"could not end its access") != std::wstring::npos; }, 5000))
        << TextOf(box, 0xFFFF);
    // Posted because the box runs in the program's own modal loop; the test goes on and watches
    // the dialog for the effect.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitForText(dialog, IDC_DRIVE_USER, L"Not signed in"));
    EXPECT_FALSE(Stored(L"DriveUser"));
    EXPECT_FALSE(Stored(L"DriveRefreshToken"));
    emulator.ClearFaults();

    Click(dialog, IDOK);
    EXPECT_TRUE(WaitForText(running.second, 0, L"Paperlift by Ardvel Quenmoor"));
    ExitPaperlift(running);
}

// After each of the three ends the dialog, the registry and the grants must look as if the sign-in
// had not been tried.
TEST_F(DriveSignInTest, ARefusalATimeOutAndACancelStoreNothing)
{
    struct Case
    {
        const char* consent; // "page": the browser stays on the consent page
        bool cancel;
        const wchar_t* message; // null: none
    } cases[] = {
        {"deny", false, L"The sign-in was refused (access_denied). You are not signed in."},
        {"page", false, L"No answer came from the browser in time. You are not signed in."},
        {"page", true, nullptr},
    };
    SetSignInWait(6); // time enough for the browser to start and answer on a busy machine
    size_t grantsBefore = emulator.Get("/drive/grants").Size();
    auto running = StartPaperlift(300);
    ASSERT_NE(running.second, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.consent << (c.cancel ? ", cancelled" : ""));
        Consent(c.consent);
        HWND dialog = OpenSettings(running.second);
        ASSERT_NE(dialog, nullptr);
        Click(dialog, IDC_SIGN_IN);
        if (c.cancel)
        {
            HWND box = nullptr;
            ASSERT_TRUE(PumpUntil([&] { return (box = FindWindowW(L"#32770", L"Signing in")) != nullptr; }));
            // Lets the sign-in get under way, so that the cancel meets a waiting one.
            PumpFor(300);
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
            // The limit of 2 s lies well below the 6 s that the sign-in waits, so a box that
            // closed through the time-out would not pass for a cancelled one.
            EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box); }, 2000)) << "a cancel ends the sign-in at once";
        }
        else
        {
            HWND box = nullptr;
            ASSERT_TRUE(PumpUntil([&] { return (box = FindWindowW(L"#32770", PRODUCT_TITLE)) != nullptr; }));
            // The box exists before its initialisation has put the message in.
            EXPECT_TRUE(PumpUntil([&] { return TextOf(box, 0xFFFF) == c.message; }, 5000)) << TextOf(box, 0xFFFF);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        PumpFor(300);
        // In the other two cases the message was answered above, so no box may be left there
        // either.
        EXPECT_EQ(FindWindowW(L"#32770", PRODUCT_TITLE), nullptr) << "a cancel shows no message";
        EXPECT_EQ(TextOf(dialog, IDC_DRIVE_USER), L"Not signed in");
        EXPECT_FALSE(Stored(L"DriveUser"));
        EXPECT_FALSE(Stored(L"DriveRefreshToken"));
        EXPECT_EQ(emulator.Get("/drive/grants").Size(), grantsBefore);
        Click(dialog, IDCANCEL);
        // The next round opens the settings again and must not find the dialog that is just
        // closing.
        PumpUntil([&] { return !IsWindow(dialog); });
    }
    ExitPaperlift(running);
}

namespace
{
// The test's own sockets, beside the program's listener.
struct CWinsock
{
    // Sockets of this process need the library started, and it must stay started as long as they
    // are used; a test therefore declares this object before its first socket.
    CWinsock()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~CWinsock() { WSACleanup(); }
};

// A connection to the program's loopback listener that sends nothing.
SOCKET ConnectToLoopback(unsigned short port)
{
    // The caller owns the socket and closes it; a failed connection gives INVALID_SOCKET.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A connection succeeds as soon as the system has completed it for the listening port, even if
    // the program has not accepted it yet.
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// A request of the target on a connection of its own, and the whole answer.
std::string AskLoopback(unsigned short port, const std::string& target)
{
    // If the connection fails, sending and receiving fail too and the answer is empty, which the
    // caller's expectation on the text then reports.
    SOCKET s = ConnectToLoopback(port);
    std::string head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    send(s, head.data(), static_cast<int>(head.size()), 0);
    std::string answer;
    char piece[1024];
    int got;
    // Reads until the other side closes the connection (0) or an error comes (-1), so it relies on
    // the program closing after its answer.
    while ((got = recv(s, piece, sizeof(piece), 0)) > 0)
        answer.append(piece, got);
    closesocket(s);
    return answer;
}

// The value of a parameter of a logged request's query (still URL-encoded).
std::string QueryValue(const std::string& target, const std::string& name)
{
    // The separator belongs to the search, so that asking for "uri" does not hit the end of
    // "redirect_uri"; "?" is tried for the first parameter.
    size_t at = target.find("&" + name + "=");
    if (at == std::string::npos)
        at = target.find("?" + name + "=");
    if (at == std::string::npos)
        return std::string();
    // Skips the separator, the name and the equals sign: in "/a?x=1&yy=23" the name "yy" is found
    // at 6, so the value starts at 6 + 2 + 2 = 10.
    size_t start = at + name.size() + 2;
    // For the last parameter no "&" follows; the difference is then a very large length, which
    // substr cuts at the end of the text.
    return target.substr(start, target.find('&', start) - start);
}
} // namespace

// The service ends the sign-in (invalid_grant): the program deletes the refresh token at
// once and shows the address as expired, with Sign in open again; a new sign-in puts it
// right. A grant that the service no longer knows is signed out of without a warning.
TEST_F(DriveSignInTest, AnExpiredSignInShowsAsSuchAndASignOutOfAnUnknownGrantEndsQuietly)
{
    // Signs in through the dialog first, so the state that the service then ends is one the
    // program built itself.
    auto running = StartPaperlift(300);
    ASSERT_NE(running.second, nullptr);
    HWND dialog = OpenSettings(running.second);
    ASSERT_NE(dialog, nullptr);
    Click(dialog, IDC_SIGN_IN);
    ASSERT_TRUE(WaitForText(dialog, IDC_DRIVE_USER, EMULATOR_ACCOUNT));
    Click(dialog, IDOK);
    std::wstring title = std::wstring(L"Paperlift by Ardvel Quenmoor - ") + EMULATOR_ACCOUNT;
    ASSERT_TRUE(WaitForText(running.second, 0, title + L" (Drive)"));

    emulator.AddFault(CJson::Object{{"path", "^/token"}, {"invalidGrant", true}});
    std::wstring path = files.Write(L"expired.bin", "e");
    EXPECT_EQ(RunProgram(WindowsPath(PAPERLIFT_SEND_EXE), L"\"" + path + L"\""), 0u);
    EXPECT_TRUE(PumpUntil(
        [&] { return RemoteStatuses(running.second)[L"expired.bin"] == L"Authorizing - Sign in again in Settings"; }));
    EXPECT_TRUE(WaitForText(running.second, 0, title + L" (Drive, sign-in expired)"));
    // The address stays to be shown as expired; the token, which is of no use any more, is gone.
    EXPECT_TRUE(Stored(L"DriveUser"));
    EXPECT_FALSE(Stored(L"DriveRefreshToken"));

    dialog = OpenSettings(running.second);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(dialog, IDC_DRIVE_USER), std::wstring(L"Sign-in expired: ") + EMULATOR_ACCOUNT);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_SIGN_IN)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_CLIENT_ID)));
    Click(dialog, IDC_SIGN_IN);
    ASSERT_TRUE(WaitForText(dialog, IDC_DRIVE_USER, EMULATOR_ACCOUNT));
    // Signed in again, the button is closed as before; it opens only while there is no valid
    // sign-in.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_SIGN_IN)));
    EXPECT_TRUE(Stored(L"DriveRefreshToken"));

    // The grant ended behind the program's back: /revoke calls the token invalid.
    CSettings stored;
    stored.Load();
    CServiceJob job;
    // Uses the program's own stored token from this process, so the service forgets the grant
    // while the running program still believes in it.
    CDriveSignIn grant = {{DRIVE_CLIENT_ID, DRIVE_CLIENT_SECRET, stored.driveRefreshToken}};
    CDriveContext revoker(job, grant);
    revoker.endpoints = EmulatorDriveEndpoints(emulator);
    ASSERT_TRUE(RevokeToken(revoker, stored.driveRefreshToken));
    // The test's own revocation must not be counted with the one request of the sign-out below.
    emulator.ClearLog();
    Click(dialog, IDC_SIGN_OUT);
    EXPECT_TRUE(WaitForText(dialog, IDC_DRIVE_USER, L"Not signed in"));
    // Gives a warning that should not come time to appear before the test looks for one.
    PumpFor(300);
    EXPECT_EQ(FindWindowW(L"#32770", PRODUCT_TITLE), nullptr) << "nothing was left to end";
    CJson log = emulator.Log();
    ASSERT_EQ(log.Size(), 1u);
    // The service did refuse the request, so the silence is the program's decision and not the
    // result of a success.
    EXPECT_EQ(log[0]["status"].AsInt(), 400);
    EXPECT_FALSE(Stored(L"DriveUser"));
    Click(dialog, IDOK);
    EXPECT_TRUE(WaitForText(running.second, 0, L"Paperlift by Ardvel Quenmoor"));
    ExitPaperlift(running);
}

// A sign-in that fails after the code became a refresh token (the account's address cannot
// be read, or the user cancels then) revokes that token: no access outlives it unseen.
TEST_F(DriveSignInTest, ATokenTheSignInCannotKeepIsRevoked)
{
    // The three faults strike the request for the account's address, which comes after the code
    // was exchanged; at that moment a grant exists that nothing has stored yet.
    struct Case
    {
        const char* what;
        CJson fault;
        bool cancel;
    } cases[] = {
        {"refused", CJson::Object{{"path", "^/drive/v3/about"}, {"status", 403}, {"reason", "insufficientPermissions"}},
         false},
        {"cut", CJson::Object{{"path", "^/drive/v3/about"}, {"closeAfterReplyBytes", 10}}, false},
        {"cancelled", CJson::Object{{"path", "^/drive/v3/about"}, {"delay", 30}}, true},
    };
    size_t grantsBefore = emulator.Get("/drive/grants").Size();
    auto running = StartPaperlift(300);
    ASSERT_NE(running.second, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        emulator.ClearLog();
        emulator.AddFault(c.fault);
        HWND dialog = OpenSettings(running.second);
        ASSERT_NE(dialog, nullptr);
        Click(dialog, IDC_SIGN_IN);
        if (c.cancel)
        {
            HWND box = nullptr;
            ASSERT_TRUE(PumpUntil([&] { return (box = FindWindowW(L"#32770", L"Signing in")) != nullptr; }));
            // Cancelling earlier could come before the exchange, and there would be no token to
            // revoke.
            ASSERT_TRUE(WaitForRequest("GET /drive/v3/about"));
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
            // Shorter than the 30 s for which the reply is held, so the box must close because of
            // the cancel.
            EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box); }, 10000));
        }
        else
        {
            HWND box = nullptr;
            ASSERT_TRUE(PumpUntil([&] { return (box = FindWindowW(L"#32770", PRODUCT_TITLE)) != nullptr; }));
            // Compares only the beginning, since the rest of the message depends on the fault.
            EXPECT_TRUE(PumpUntil(
                [&] { return TextOf(box, 0xFFFF).rfind(L"The sign-in could not be completed: ", 0) == 0; }, 5000))
                << TextOf(box, 0xFFFF);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        // Polled, as the revocation may still be under way when the box is gone.
        EXPECT_TRUE(PumpUntil([&] { return emulator.Get("/drive/grants").Size() == grantsBefore; }, 10000))
            << "the grant outlived the sign-in";
        // Shows that the grant ended through a request of the program.
        EXPECT_TRUE(WaitForRequest("POST /revoke"));
        EXPECT_EQ(TextOf(dialog, IDC_DRIVE_USER), L"Not signed in");
        EXPECT_FALSE(Stored(L"DriveRefreshToken"));
        Click(dialog, IDCANCEL);
        PumpUntil([&] { return !IsWindow(dialog); });
        // A fault that was not used up would strike the sign-in of the next case.
        emulator.ClearFaults();
    }
    ExitPaperlift(running);
}

// Any local program can reach the loopback listener: a redirect of another sign-in and 16
// connections that send nothing neither end the sign-in nor keep the browser's answer out,
// and the browser's page says "signed in" once the code was exchanged.
TEST_F(DriveSignInTest, StrayRedirectsAndIdleConnectionsDoNotKeepTheBrowsersAnswerOut)
{
    // Declared first so that it is destroyed last, after the sockets below are done with.
    CWinsock winsock;
    Consent("page"); // the browser stays on the consent page
    auto running = StartPaperlift(300);
    ASSERT_NE(running.second, nullptr);
    HWND dialog = OpenSettings(running.second);
    ASSERT_NE(dialog, nullptr);
    Click(dialog, IDC_SIGN_IN);
    // The browser's request carries the redirect address, and with it the port the program listens
    // on, which the test cannot know otherwise.
    ASSERT_TRUE(WaitForRequest("GET /o/oauth2/v2/auth?"));
    std::string consent;
    CJson log = emulator.Log();
    for (const CJson& request : log.AsArray())
        if (request["path"].AsString().rfind("/o/oauth2/v2/auth?", 0) == 0)
            consent = request["path"].AsString();
    std::string redirectUri = QueryValue(consent, "redirect_uri"); // http%3A%2F%2F127.0.0.1%3APORT%2F
    // The search starts at the address because the first %3A in the text is the colon of "http:";
    // the one found here stands before the port.
    size_t portAt = redirectUri.find("%3A", redirectUri.find("127.0.0.1"));
    ASSERT_NE(portAt, std::string::npos) << consent;
    // Skips the three characters of %3A; stoi then stops at the next percent sign, so "50123%2F"
    // gives 50123.
    auto port = static_cast<unsigned short>(std::stoi(redirectUri.substr(portAt + 3)));

    std::vector<SOCKET> idle;
    // As many idle connections as the listener's limit, all opened before the requests that must
    // get through.
    for (size_t i = 0; i < REDIRECT_MAX_CONNECTIONS; ++i)
        idle.push_back(ConnectToLoopback(port));
    std::string stray = AskLoopback(port, "/?state=another-sign-in-state&code=4%2Fstray");
    // The foreign state is answered with an error page of its own, and the code that came with it
    // is not used.
    EXPECT_EQ(stray.rfind("HTTP/1.1 400", 0), 0u) << stray;
    EXPECT_NE(stray.find(REDIRECT_FOREIGN_TEXT), std::string::npos) << stray;
    EXPECT_TRUE(IsWindow(FindWindowW(L"#32770", L"Signing in"))) << "the sign-in goes on";

    // The user allows access: the consent's redirect reaches the program over all of them.
    Consent("allow");
    CHttpSession session;
    DWORD status = 0;
    std::wstring location;
    // Repeats the browser's own consent request, now that the answer is "allow", so the redirect
    // carries the state this sign-in expects.
    ASSERT_TRUE(
        AskConsent(L"https://" + emulator.Host() + ToWide(consent.c_str(), -1, CP_UTF8), session, status, location));
    // The redirect is not followed by this request; its target, the program's listener, is opened
    // as a page of its own below.
    ASSERT_EQ(status, 302u);
    CInternetHandle internet(InternetOpenW(L"browser", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    // The flags keep the cache out, so the text read must come from the program.
    CInternetHandle page(InternetOpenUrlW(internet.Get(), location.c_str(), nullptr, 0,
                                          INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0));
    ASSERT_TRUE(page);
    std::string landed;
    char piece[512];
    DWORD got = 0;
    // The end of the page is a successful read of 0 bytes, so both the result and the count are
    // checked.
    while (InternetReadFile(page.Get(), piece, sizeof(piece), &got) && got > 0)
        landed.append(piece, got);
    EXPECT_NE(landed.find(REDIRECT_SIGNED_IN_TEXT), std::string::npos) << landed;
    EXPECT_TRUE(WaitForText(dialog, IDC_DRIVE_USER, EMULATOR_ACCOUNT));
    // Closed only now: the idle connections were open during the whole sign-in, which is the point
    // of the test.
    for (SOCKET s : idle)
        closesocket(s);
    Click(dialog, IDCANCEL);
    PumpUntil([&] { return !IsWindow(dialog); });
    ExitPaperlift(running);
}
