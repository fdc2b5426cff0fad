// The real Paperlift.exe with a WebDAV server chosen, as the settings store it: a tree
// mirrored to a real Apache, matched on the next drop by downloading the copies, a changed
// file numbered, names of every kind, a refused password and a file of 1 GiB; and, against
// the emulator's Nextcloud side, the dialog's Test, the browser sign-in and the sign-out.
#include "resources/resource.h"
#include "settings/password.h"
#include "settings/registry.h"
#include "tests/shell/real_program.h"
#include "tests/shell/window_fixture.h"
#include "tests/support/webdav_server.h"
#include "util/digest.h"
#include "util/scoped.h"
#include "util/text.h"

#include <shlobj.h>

#include <set>

namespace
{
// The whole caption while no account is stored; with one, the program appends " - user on host
// (WebDAV)", which the tests build from this constant.
constexpr wchar_t TITLE[] = L"Paperlift by Ardvel Quenmoor";
// A space, "#", "%" and letters outside ASCII must be percent-encoded in a request path. Left
// bare, "#1" would start a fragment and "%" an escape, and the copy would land under another name
// or nowhere.
constexpr wchar_t FANCY_FOLDER[] = L"Names \u00e9t\u00e9 #1 50% l'an";

// The program runs as a process of its own, so a test reaches it through its windows and the send
// program, and judges it by the server's log, the server's files and the stored settings. These
// settings live in the user's real key, hence the cleaning both before and after each test.
class WebDavEndToEndTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        CloseWindow();
        // The program reads the prefix's own settings key, not this process's private one.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        // Only after the override is lifted does HKEY_CURRENT_USER mean the key the program reads;
        // earlier, this would empty the private one. What a previous test stored, such as a
        // password, must not reach this one.
        RegDeleteTreeW(HKEY_CURRENT_USER, SETTINGS_KEY);
        DeleteFileW(SavedQueue().c_str());
        ScaleRetryWaits(0);
        server.Clear();
        StoreServer(server.Url(), server.User(), server.Password());
    }

    // Restore runs after every test, also after those that never called Install, so it has to do
    // no harm there.
    void TearDown() override
    {
        browser.Restore();
        DeleteFileW(SavedQueue().c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, SETTINGS_KEY);
        MainWindowTest::TearDown();
    }

    // Asked of the shell on each call, not remembered: the answer depends on the user key in
    // force, which SetUp switches before its first use.
    static std::wstring SavedQueue()
    {
        wchar_t folder[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
        return std::wstring(folder) + L"\\Paperlift\\queue.json";
    }

    // The WebDAV server chosen as a confirmed settings dialog stores it.
    static void StoreServer(const std::wstring& url, const std::wstring& user, const std::wstring& password)
    {
        // Load comes first so that the values not set here keep what is stored. The same object is
        // shared by the whole test process; a test that wants to know what the program stored
        // reads a CSettings of its own.
        CSettings& settings = GetSettings();
        settings.Load();
        settings.service = SERVICE_WEBDAV;
        settings.davUrl = url;
        settings.davUser = user;
        settings.davPassword = password;
        settings.SaveService();
        settings.SaveDavAccount();
        // SetUp has just deleted the flags along with the key, and without them the program would
        // take this for a first start.
        settings.SaveFlags();
    }

    // "%40" is the "@" of the account name, encoded because the name is a part of the path.
    std::wstring NextcloudUrl() const
    {
        return L"https://" + emulator.Host() + L"/remote.php/dav/files/tester%40example.com/";
    }

    // Each path is quoted so that one with spaces stays a single argument. A path must not end in
    // a backslash, which by the usual argument rules would escape the closing quote. The uploads
    // go on in the other process after this returns, so callers wait next.
    void Send(const std::vector<std::wstring>& paths)
    {
        std::wstring arguments;
        for (const std::wstring& path : paths)
            arguments += L"\"" + path + L"\" ";
        EXPECT_EQ(RunProgram(WindowsPath(PAPERLIFT_SEND_EXE), arguments), 0u);
    }

    // Until Apache has logged at least so many requests and then none for a while.
    void WaitForQuiet(size_t atLeast, DWORD timeoutMs = 120000)
    {
        // Each new request restarts the 1.5 s of quiet: with a floor of 40, the 40th at 10 s and a
        // 41st at 11 s, the wait ends just after 12.5 s. Apache logs a request when it is done, so
        // a long transfer looks like quiet, and atLeast must reach beyond the requests before it.
        // A timeout is not reported here; the caller's checks show it.
        size_t seen = 0;
        DWORD since = GetTickCount();
        PumpUntil(
            [&] {
                size_t now = server.Requests().size();
                if (now != seen)
                {
                    seen = now;
                    since = GetTickCount();
                }
                return seen >= atLeast && GetTickCount() - since > 1500;
            },
            timeoutMs);
    }

    // An entry reads "METHOD path status", so "PUT " counts a method, while "GET /dav/big.bin 200"
    // counts one file with one outcome.
    size_t Count(const std::string& prefix) const
    {
        size_t count = 0;
        for (const std::string& request : server.Requests())
            count += request.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    CWebDavServer server;
    CScriptedBrowser browser;
};

// A file of size bytes in pieces of a pattern, never held whole; its SHA-256.
std::string WriteLargeFile(const std::wstring& path, long long size)
{
    // One buffer of 1 MiB serves both the file and the digest, so the digest is of the bytes as
    // made, not as read back. Whole pieces are written: 1 GiB takes 1024 of them, and a size of 1
    // MiB and one byte would give 2 MiB.
    CHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string piece = TestBytes(1 << 20, 7);
    CDigest digest(DIGEST_SHA256);
    for (long long written = 0; written < size; written += piece.size())
    {
        piece[0] = static_cast<char>(written >> 20); // no two pieces alike
        DWORD done = 0;
        WriteFile(file.Get(), piece.data(), static_cast<DWORD>(piece.size()), &done, nullptr);
        digest.Update(piece.data(), piece.size());
    }
    return HexText(digest.Finish());
}

// At the end of a file ReadFile succeeds with no bytes, so the loop tests both. Only the bytes got
// are hashed, as the last piece may be short. A file that can't be opened gives the digest of no
// data, which matches no real file's.
std::string FileSha256(const std::wstring& path)
{
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string piece(1 << 20, '\0');
    CDigest digest(DIGEST_SHA256);
    DWORD got = 0;
    while (ReadFile(file.Get(), piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) && got > 0)
        digest.Update(piece.data(), got);
    return HexText(digest.Finish());
}
} // namespace

// One running program gets the same tree three times: new, unchanged, and with one file changed.
// The log is cleared between the rounds, so each count belongs to one round.
TEST_F(WebDavEndToEndTest, TheRealProgramMirrorsATreeMatchesItAgainAndNumbersAChange)
{
    // Keyed by the path below the test folder, with backslashes, the form in which server.Files()
    // names the copies, so the two maps can be compared whole.
    std::map<std::wstring, std::string> local;
    auto write = [&](const std::wstring& relative, const std::string& bytes) {
        files.Write(L"Tree\\" + relative, bytes);
        local[L"Tree\\" + relative] = bytes;
    };
    for (int i = 0; i < 6; ++i)
    {
        // Sizes and seeds differ from file to file (letters 2000 to 2005 bytes, pictures 300 to
        // 305), so bytes stored under the wrong name show up. File names must be unique across the
        // tree, since the statuses are looked up by name without folder.
        write(L"A\\letter" + std::to_wstring(i) + L".doc", TestBytes(2000 + i, i));
        write(L"A\\B\\sheet" + std::to_wstring(i) + L".csv", "a,b\n" + std::to_string(i));
        write(L"C\\picture" + std::to_wstring(i) + L".jpg", TestBytes(300 + i, 40 + i));
    }
    for (const wchar_t* name : {L"with space.txt", L"\u65e5\u672c\u8a9e.txt", L"\u0391\u03b8\u03ae\u03bd\u03b1.txt",
                                L"#hash.txt", L"100%.txt", L"it's.txt"})
        write(std::wstring(FANCY_FOLDER) + L"\\" + name, ToUtf8(name));

    auto instance = StartPaperlift(300);
    ASSERT_NE(instance.second, nullptr);
    // The first 8 characters are the scheme with its slashes; the host, with its port if any, runs
    // to the next slash. With that slash at 17, 9 characters are taken.
    std::wstring host = server.Url().substr(8, server.Url().find(L'/', 8) - 8);
    EXPECT_EQ(TextOf(instance.second), std::wstring(TITLE) + L" - " + server.User() + L" on " + host + L" (WebDAV)");
    Send({files.Path(L"Tree")});
    WaitForQuiet(40);
    std::map<std::wstring, std::wstring> statuses = RemoteStatuses(instance.second);
    EXPECT_EQ(statuses.size(), local.size()) << "a WebDAV server takes any file";
    for (const auto& [name, status] : statuses)
        EXPECT_EQ(status, L"Uploaded") << ToUtf8(name);
    // Equal maps mean the same 24 paths with the same bytes: nothing lost, nothing extra.
    EXPECT_EQ(server.Files(), local);

    // The same tree again: every copy downloaded, compared and matched; nothing put.
    server.ClearLog();
    Send({files.Path(L"Tree")});
    WaitForQuiet(local.size());
    for (const auto& [name, status] : RemoteStatuses(instance.second))
        EXPECT_EQ(status, L"File matches server copy") << ToUtf8(name);
    EXPECT_EQ(Count("GET "), local.size());
    EXPECT_EQ(Count("PUT "), 0u);
    // The folders are found on the server and not created a second time.
    EXPECT_EQ(Count("MKCOL "), 0u);

    // A changed file goes up beside its copy under the next number.
    files.Write(L"Tree\\A\\letter3.doc", "changed");
    server.ClearLog();
    Send({files.Path(L"Tree")});
    WaitForQuiet(local.size());
    statuses = RemoteStatuses(instance.second);
    // The statuses come from the program's window, so they are read before it exits.
    ExitPaperlift(instance);
    EXPECT_EQ(statuses[L"letter3.doc"], L"Uploaded as \"letter3_1.doc\"");
    EXPECT_EQ(statuses[L"letter2.doc"], L"File matches server copy");
    EXPECT_EQ(Count("PUT "), 1u);
    EXPECT_EQ(server.Files()[L"Tree\\A\\letter3_1.doc"], "changed");
    // The change was written past the lambda, so local still holds the first bytes, and the old
    // copy must still equal them.
    EXPECT_EQ(server.Files()[L"Tree\\A\\letter3.doc"], local[L"Tree\\A\\letter3.doc"]);
}

// The log is compared whole: a single PROPFIND answered 401 means no retry, no request for the
// second file and no upload.
TEST_F(WebDavEndToEndTest, TheRealProgramEndsTheRunOnARefusedPassword)
{
    StoreServer(server.Url(), server.User(), L"wrong");
    auto instance = StartPaperlift(300);
    ASSERT_NE(instance.second, nullptr);
    Send({files.Write(L"Refused\\a.txt", "a"), files.Write(L"Refused\\b.txt", "b")});
    WaitForQuiet(1);
    std::map<std::wstring, std::wstring> statuses = RemoteStatuses(instance.second);
    ExitPaperlift(instance);
    EXPECT_EQ(statuses[L"a.txt"], L"Checking for file copy - Access denied");
    EXPECT_EQ(statuses[L"b.txt"], L"") << "the run ends with the refusal";
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"PROPFIND /dav/ 401"});
    EXPECT_TRUE(server.Files().empty());
}

// The size tests transfers that can't be held in one small buffer; the copy is judged by its
// SHA-256, then by a second drop that must match it.
TEST_F(WebDavEndToEndTest, TheRealProgramUploadsAndMatchesAFileOfOneGibibyte)
{
    std::wstring path = files.Path(L"big.bin");
    std::string sha256 = WriteLargeFile(path, 1LL << 30);
    auto instance = StartPaperlift(300);
    ASSERT_NE(instance.second, nullptr);
    Send({path});
    // The floor matters here, as the transfer can pass 1.5 s without a new log line. The time
    // allowed is raised from 120 to 300 seconds.
    WaitForQuiet(3, 300000);
    EXPECT_EQ(RemoteStatuses(instance.second)[L"big.bin"], L"Uploaded");
    // Read straight from the server's data folder, not through the server; the environment
    // variable must be set.
    EXPECT_EQ(FileSha256(WindowsPath(getenv("PAPERLIFT_WEBDAV_DATA")) + L"\\big.bin"), sha256);

    server.ClearLog();
    Send({path});
    WaitForQuiet(2, 300000);
    std::string logged;
    for (const std::string& request : server.Requests())
        logged += "\n  " + request;
    EXPECT_EQ(RemoteStatuses(instance.second)[L"big.bin"], L"File matches server copy") << logged;
    // One complete download; a partial one, answered 206, would not be counted.
    EXPECT_EQ(Count("GET /dav/big.bin 200"), 1u);
    ExitPaperlift(instance);
}

namespace
{
// The message box a button of the settings dialog shows, its text, answered with OK.
std::wstring AnswerMessage()
{
    // The settings dialog is of the same window class, #32770, so the title has to tell the box
    // apart. Without a box the caller gets a text that fails its comparison.
    HWND box = nullptr;
    if (!PumpUntil([&] { return (box = FindWindowW(L"#32770", PRODUCT_TITLE)) != nullptr; }))
        return L"(no message)";
    // The box exists before its initialisation has put the text in.
    std::wstring text;
    PumpUntil([&] { return !(text = TextOf(box, 0xFFFF)).empty(); }, 5000);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The box must be gone before the next call, which would otherwise find this one again.
    PumpUntil([&] { return !IsWindow(box); }, 5000);
    return text;
}

// Replaces all the text in the field, so nothing from the previous case remains.
void Type(HWND dialog, int control, const std::wstring& text)
{
    SetDlgItemTextW(dialog, control, text.c_str());
}
} // namespace

TEST_F(WebDavEndToEndTest, TheSettingsTestSaysWhatTheServerAnswered)
{
    auto running = StartPaperlift(300);
    ASSERT_NE(running.second, nullptr);
    HWND dialog = OpenSettings(running.second);
    ASSERT_NE(dialog, nullptr);
    // With WebDAV chosen, its fields can be edited and those of the other account can't.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_DAV_URL)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_EMAIL)));
    struct Case
    {
        // Only the beginning of the message is compared, as more text may follow it.
        std::wstring url, user, password;
        const wchar_t* begins;
    } cases[] = {
        {server.Url(), server.User(), server.Password(),
         L"The folder is there, and the server accepted the user name and password.\n\nThe server keeps no checksums"},
        {NextcloudUrl(), EMULATOR_ACCOUNT, EMULATOR_PASSWORD,
         L"The folder is there, and the server accepted the user name and password.\n\nIt is a Nextcloud"},
        {server.Url(), server.User(), L"wrong", L"The server refused the user name or password: Access denied"},
        {server.Url() + L"missing/", server.User(), server.Password(), L"The server has no folder at this address."},
        {L"http://cloud.example.com/dav/", L"u", L"p", L"Paperlift sends a password over plain http:// only"},
        {L"https://u:p@cloud.example.com/dav/", L"u", L"p", L"Enter the folder's address as https://HOST/PATH/"},
    };
    for (const Case& c : cases)
    {
        // The password is in the trace because some cases share an address and differ only there.
        SCOPED_TRACE(ToUtf8(c.url) + " " + ToUtf8(c.password));
        Type(dialog, IDC_DAV_URL, c.url);
        Type(dialog, IDC_DAV_USER, c.user);
        Type(dialog, IDC_DAV_PASSWORD, c.password);
        Click(dialog, IDC_DAV_TEST);
        std::wstring text = AnswerMessage();
        EXPECT_EQ(text.rfind(c.begins, 0), 0u) << ToUtf8(text);
    }
    // A test stores nothing; Cancel leaves the settings as they were.
    Click(dialog, IDCANCEL);
    PumpUntil([&] { return !IsWindow(dialog); });
    ExitPaperlift(running);
    // A fresh object loaded from the registry, since the shared one still holds what StoreServer
    // put in. The last values typed must not appear here.
    CSettings stored;
    stored.Load();
    EXPECT_EQ(stored.davUrl, server.Url());
    EXPECT_EQ(stored.davPassword, server.Password());
}

// The sign-in, an upload with the app password it brought, and the sign-out run in one program,
// each step building on the one before.
TEST_F(WebDavEndToEndTest, TheRealProgramSignsInToNextcloudThroughTheBrowserUploadsAndSignsOut)
{
    StoreServer(NextcloudUrl(), L"", L"");
    browser.Install();
    auto running = StartPaperlift(300);
    ASSERT_NE(running.second, nullptr);
    EXPECT_EQ(TextOf(running.second), TITLE);
    HWND dialog = OpenSettings(running.second);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_DAV_SIGN_OUT)));
    Click(dialog, IDC_DAV_SIGN_IN);
    // The name appears in the field when the sign-in has gone through, so the checks on what is
    // stored can follow.
    EXPECT_TRUE(WaitForText(dialog, IDC_DAV_USER, EMULATOR_ACCOUNT));

    // Stored at once: the login name and the app password, protected.
    CJson passwords = emulator.Get("/dav/appPasswords");
    ASSERT_EQ(passwords.Size(), 1u);
    std::wstring appPassword = passwords[0]["password"].AsWide();
    CSettings stored;
    stored.Load();
    EXPECT_EQ(stored.davUser, EMULATOR_ACCOUNT);
    EXPECT_EQ(stored.davPassword, appPassword);
    CRegKey key = OpenUserKeyForReading(SETTINGS_KEY);
    std::vector<BYTE> blob;
    ASSERT_TRUE(ReadRegBinary(key.Get(), L"DavPassword", blob));
    std::string bytes(blob.begin(), blob.end());
    // The raw value is searched for the password both as UTF-8 and as UTF-16, where each character
    // takes two bytes; either would mean it was stored readable.
    EXPECT_EQ(bytes.find(ToUtf8(appPassword)), std::string::npos);
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(appPassword.c_str()), appPassword.size() * 2)),
              std::string::npos);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_DAV_SIGN_OUT)));
    Click(dialog, IDOK);
    EXPECT_TRUE(WaitForText(
        running.second, 0, std::wstring(TITLE) + L" - " + EMULATOR_ACCOUNT + L" on " + emulator.Host() + L" (WebDAV)"));

    // The app password uploads, and the upload names its checksum.
    Send({files.Write(L"signed.txt", "signed in")});
    // Waits on the row's status, not with WaitForQuiet, because these requests go to the emulator
    // and never reach Apache's log.
    ASSERT_TRUE(PumpUntil([&] { return RemoteStatuses(running.second)[L"signed.txt"] == L"Uploaded"; }, 30000));
    CJson state = emulator.Get("/dav/state?account=tester%40example.com");
    ASSERT_EQ(state["files"].Size(), 1u);
    EXPECT_EQ(state["files"][0]["checksum"].AsString(), "SHA1:" + HexText(Digest(DIGEST_SHA1, "signed in")));

    // Signing out ends the app password at the server and deletes it here.
    emulator.ClearLog();
    dialog = OpenSettings(running.second);
    ASSERT_NE(dialog, nullptr);
    Click(dialog, IDC_DAV_SIGN_OUT);
    // The button goes grey once the sign-out is through; the checks below depend on that.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowEnabled(GetDlgItem(dialog, IDC_DAV_SIGN_OUT)); }));
    EXPECT_EQ(TextOf(dialog, IDC_DAV_PASSWORD), L"");
    EXPECT_EQ(emulator.Get("/dav/appPasswords").Size(), 0u);
    CJson log = emulator.Log();
    // Exactly one entry, the DELETE: the test's own question about app passwords just before must
    // not be in the log.
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log[0]["method"].AsString(), "DELETE");
    EXPECT_EQ(log[0]["status"].AsInt(), 200);
    // Checked before OK is clicked: the sign-out takes effect at once, not when the dialog is
    // confirmed.
    EXPECT_FALSE(Stored(L"DavPassword"));
    Click(dialog, IDOK);
    PumpUntil([&] { return !IsWindow(dialog); });
    EXPECT_EQ(TextOf(running.second),
              std::wstring(TITLE) + L" - " + EMULATOR_ACCOUNT + L" on " + emulator.Host() + L" (WebDAV)")
        << "the login name stays for the next sign-in";
    ExitPaperlift(running);
}

TEST_F(WebDavEndToEndTest, ACancelAndATimeOutOfTheBrowserSignInStoreNothing)
{
    StoreServer(NextcloudUrl(), L"", L"");
    browser.Install();
    emulator.Post("/dav/config", CJson::Object{{"consent", "page"}}); // the browser stays on the page
    SetSignInWait(4);
    auto running = StartPaperlift(300);
    ASSERT_NE(running.second, nullptr);
    // Both rounds use one program, so the second also shows that a cancelled sign-in can be
    // started again.
    for (bool cancel : {true, false})
    {
        SCOPED_TRACE(cancel ? "cancelled" : "timed out");
        HWND dialog = OpenSettings(running.second);
        ASSERT_NE(dialog, nullptr);
        Click(dialog, IDC_DAV_SIGN_IN);
        HWND box = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (box = FindWindowW(L"#32770", L"Signing in")) != nullptr; }));
        if (cancel)
        {
            PumpFor(300);
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
            EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box); }, 3000)) << "a cancel ends the sign-in at once";
            // Gives a message that should not come the time to appear before its absence is
            // checked.
            PumpFor(300);
            EXPECT_EQ(FindWindowW(L"#32770", PRODUCT_TITLE), nullptr) << "a cancel shows no message";
        }
        else
        {
            EXPECT_EQ(AnswerMessage(), L"No answer came from the browser in time. You are not signed in.");
        }
        // Nothing may remain in any of the three places: the dialog, the settings, the server.
        EXPECT_EQ(TextOf(dialog, IDC_DAV_PASSWORD), L"");
        EXPECT_FALSE(Stored(L"DavPassword"));
        EXPECT_EQ(emulator.Get("/dav/appPasswords").Size(), 0u);
        Click(dialog, IDCANCEL);
        // The dialog must be gone before the next round opens its own.
        PumpUntil([&] { return !IsWindow(dialog); });
    }
    ExitPaperlift(running);
}
