// The Drive requests against the emulator's Drive side over HTTPS, through the real sign-in.
#include "protocol/drive/authorization.h"
#include "protocol/drive/drive_errors.h"
#include "protocol/drive/drive_files.h"
#include "protocol/drive/drive_folders.h"
#include "protocol/drive/redirect_receiver.h"
#include "protocol/drive/resumable_upload.h"
#include "protocol/documents_list/framing.h"
#include "tests/support/drive_account.h"
#include "tests/support/emulator_control.h"
#include "tests/support/temp_tree.h"
#include "util/digest.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace
{
constexpr wchar_t CLIENT_ID[] = L"paperlift-tests.apps.example.com";
constexpr wchar_t CLIENT_SECRET[] = L"tests-secret";
// 256 KiB, the step in which the cut upload below is taken up again: of 2 * UNIT + 5000 bytes that
// got through, 2 * UNIT count as stored.
constexpr long long UNIT = 256 * 1024;

std::string Md5Hex(const std::string& bytes)
{
    return HexText(Digest(DIGEST_MD5, bytes));
}

// What a browser does with the sign-in address: asks the consent endpoint and, told to go
// to the loopback address, goes there.
void FollowSignIn(const std::wstring& signInUrl, std::string& landedOn)
{
    CHttpSession session;
    DWORD status = 0;
    std::wstring location;
    // The redirect is handed back and not followed, so that its status can be checked and the
    // loopback address opened as a separate request.
    ASSERT_TRUE(AskConsent(signInUrl, session, status, location));
    ASSERT_EQ(status, 302u);
    ASSERT_FALSE(location.empty());
    CInternetHandle internet(InternetOpenW(L"browser", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    // The flags keep WinINet's cache out of it: the request has to reach the waiting receiver, and
    // the page must be the one it sends now.
    CInternetHandle request(InternetOpenUrlW(internet.Get(), location.c_str(), nullptr, 0,
                                             INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0));
    ASSERT_TRUE(request);
    char piece[512];
    DWORD got = 0;
    // At the end of the page InternetReadFile succeeds with 0 bytes, so both the result and the
    // count are needed to end the loop.
    while (InternetReadFile(request.Get(), piece, sizeof(piece), &got) && got > 0)
        landedOn.append(piece, got);
}

// Gives each test a freshly reset emulator and a signed-out context that points to it. Tests call
// SignedIn first, or SignIn where the sign-in itself is tested, then run requests through drive
// and look at both sides: job.result for what the program made of the replies, and the emulator's
// log and state for what was sent and stored.
class DriveServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the client and the consent answer are set up, so nothing of an earlier test
        // is left among them.
        emulator.Reset();
        emulator.Post("/drive/clients", CJson::Object{{"clientId", CLIENT_ID},
                                                      {"clientSecret", CLIENT_SECRET},
                                                      {"name", "Paperlift tests"}});
        Consent("allow");
        // All three hosts lead to the emulator, so none of the requests goes to the real service.
        drive.endpoints = {emulator.Host(), emulator.Host(), emulator.Host()};
        drive.signIn.credentials.clientId = CLIENT_ID;
        drive.signIn.credentials.clientSecret = CLIENT_SECRET;
        // The back-off's waits, a hundredth of the program's.
        drive.policy.backoffUnitMs = 10;
    }

    void Consent(const char* answer) { emulator.Post("/drive/config", CJson::Object{{"consent", answer}}); }

    // The whole browser sign-in; the outcome of the redirect.
    int SignIn(std::string* landedOn = nullptr, const std::string& verifierOverride = "")
    {
        CRedirectReceiver receiver;
        // Listening comes before the address is built, because the redirect address has to name
        // the port the receiver got.
        EXPECT_TRUE(receiver.Listen());
        CSignInSecrets secrets;
        EXPECT_TRUE(MakeSignInSecrets(secrets));
        std::wstring url = SignInUrl(drive.endpoints, CLIENT_ID, receiver.RedirectUri(), secrets);
        // The browser's page waits for the code's exchange.
        auto outcome = std::async(std::launch::async, [&] {
            CRedirect redirect;
            // Runs on a second thread, because FollowSignIn below blocks this one until the page
            // has arrived.
            int received = receiver.Receive(secrets.state, nullptr, 20000, redirect);
            if (received != REDIRECT_CODE)
                return received;
            // A replacement verifier does not match the challenge already sent in the address,
            // which makes the exchange fail after a valid redirect.
            std::string verifier = verifierOverride.empty() ? secrets.verifier : verifierOverride;
            // The redirect address has to be the same one that the sign-in address named.
            bool exchanged = ExchangeCode(drive, redirect.code, verifier, receiver.RedirectUri());
            // Called after a failed exchange as well, since the browser is still waiting for its
            // page.
            receiver.Finish(exchanged);
            // -1 tells a failed exchange from the receiver's own outcomes.
            return exchanged ? received : -1;
        });
        std::string page;
        FollowSignIn(url, page);
        if (landedOn)
            *landedOn = page;
        // Waits for the second thread, which uses the receiver and the secrets by reference. After
        // this the test can read job and drive without a race.
        return outcome.get();
    }

    void SignedIn()
    {
        // A failed ASSERT leaves this helper but not the calling test.
        ASSERT_EQ(SignIn(), REDIRECT_CODE) << ToUtf8(job.result.message);
        // Drops the sign-in's own requests, so that the tests can count from log[0].
        emulator.ClearLog();
    }

    // The emulator's files of the test account.
    CJson StoredFiles() { return emulator.Get("/drive/state?account=tester%40example.com")["files"]; }

    // The requests of the log whose method is given, with their Content-Range.
    std::vector<std::string> Ranges()
    {
        std::vector<std::string> ranges;
        CJson log = emulator.Log();
        for (size_t i = 0; i < log.Size(); ++i)
            if (log[i]["method"].AsString() == "PUT")
                ranges.push_back(log[i]["headers"]["Content-Range"].AsString());
        return ranges;
    }

    // Writes the bytes to a local file and tags the upload with their real size and MD5, so a
    // stored copy that matches the file passes. The session is new on each call, so no call
    // resumes an earlier one.
    bool Upload(const std::wstring& name, const std::string& bytes, CDriveFile& stored,
                const std::wstring& targetType = L"", const std::wstring& contentType = L"application/octet-stream")
    {
        std::wstring path = files.Write(name, bytes);
        long long size = static_cast<long long>(bytes.size());
        CUploadMetadata metadata{name, DRIVE_ROOT_ID, contentType, targetType, size, Tag(size, Md5Hex(bytes))};
        CUploadSession session;
        return UploadResumable(drive, metadata, path, session, stored);
    }
    static CUploadTag Tag(long long size, const std::string& md5)
    {
        CUploadTag tag{size, ToWide(md5.c_str(), -1, CP_UTF8)};
        // The size and MD5 come from the caller, the number is made anew for each tag. EXPECT is
        // used because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(NewUploadId(tag.uploadId));
        return tag;
    }

    CEmulator emulator;
    CServiceJob job;
    CDriveSignIn signIn;
    // Declared after job and signIn, from which it is built. It shares job with the tests: they
    // pass drive alone to a request and then read job.result.
    CDriveContext drive{job, signIn};
    CTempTree files;
};
} // namespace

TEST_F(DriveServiceTest, SignInThroughTheBrowserAndTheLoopbackRedirect)
{
    std::string page;
    ASSERT_EQ(SignIn(&page), REDIRECT_CODE) << ToUtf8(job.result.message);
    EXPECT_NE(page.find(REDIRECT_SIGNED_IN_TEXT), std::string::npos);
    EXPECT_FALSE(drive.signIn.credentials.refreshToken.empty());
    EXPECT_FALSE(drive.signIn.accessToken.empty());
    CJson grants = emulator.Get("/drive/grants");
    // One sign-in leaves exactly one grant, with the one scope that was asked for.
    ASSERT_EQ(grants.Size(), 1u);
    EXPECT_EQ(grants[0]["scope"].AsWide(), DRIVE_SCOPE);

    CDriveAbout about;
    ASSERT_TRUE(GetAbout(drive, about)) << ToUtf8(job.result.message);
    EXPECT_EQ(about.emailAddress, EMULATOR_ACCOUNT);
    EXPECT_FALSE(about.importFormats.empty());
    EXPECT_FALSE(about.maxImportSizes.empty());
}

TEST_F(DriveServiceTest, RefusedConsentAndAWrongVerifierStoreNothing)
{
    Consent("deny");
    std::string page;
    EXPECT_EQ(SignIn(&page), REDIRECT_REFUSED);
    EXPECT_NE(page.find(REDIRECT_REFUSED_TEXT), std::string::npos);
    EXPECT_TRUE(drive.signIn.credentials.refreshToken.empty());

    Consent("allow");
    // 43 characters is the shortest verifier PKCE allows, so it is the mismatch with the challenge
    // that counts here, not the length.
    EXPECT_EQ(SignIn(nullptr, std::string(43, 'x')), -1);
    EXPECT_EQ(job.result.code, JOB_FATAL);
    EXPECT_EQ(job.result.message, L"Sign in again in Settings");
    // The exchange failed as a whole, so neither of the two tokens may have been kept.
    EXPECT_TRUE(drive.signIn.credentials.refreshToken.empty());
    EXPECT_TRUE(drive.signIn.accessToken.empty());
}

TEST_F(DriveServiceTest, AnExpiredAccessTokenIsRefreshedOnceAndARevokedGrantEndsTheRun)
{
    SignedIn();
    // Makes one request for the account data fail as if its token had run out, although the
    // sign-in is fresh.
    emulator.AddFault(CJson::Object{{"path", "^/drive/v3/about"}, {"tokenExpired", true}});
    CDriveAbout about;
    ASSERT_TRUE(GetAbout(drive, about)) << ToUtf8(job.result.message);
    CJson log = emulator.Log();
    // The refused request, one token refresh and the repeated request. A further entry would mean
    // a second refresh or a needless repeat.
    ASSERT_EQ(log.Size(), 3u);
    EXPECT_EQ(log[0]["status"].AsInt(), 401);
    EXPECT_EQ(log[1]["path"].AsString(), "/token");
    EXPECT_EQ(log[2]["status"].AsInt(), 200);

    ASSERT_TRUE(RevokeToken(drive, drive.signIn.credentials.refreshToken)) << ToUtf8(job.result.message);
    // With the grant revoked the refresh token is worthless, so the failure is final and asks for
    // a new sign-in.
    EXPECT_FALSE(RefreshAccessToken(drive));
    EXPECT_EQ(job.result.code, JOB_FATAL);
    EXPECT_EQ(job.result.message, L"Sign in again in Settings");
}

TEST_F(DriveServiceTest, ListingsByFilterOverEveryPage)
{
    SignedIn();
    // "Work" and "work" differ in case alone and must stay two folders; the quote and the
    // backslash test the escaping on the way.
    std::vector<std::wstring> names = {L"Work", L"quinn's paper\\essay", L"work", L"R\u00e9sum\u00e9s"};
    std::vector<CDriveFile> made;
    std::vector<std::wstring> ids;
    ASSERT_TRUE(GenerateIds(drive, ids)) << ToUtf8(job.result.message);
    ASSERT_EQ(ids.size(), static_cast<size_t>(DRIVE_ID_BATCH));
    for (const std::wstring& name : names)
    {
        CDriveFile folder;
        // The caller chooses the folder's id from the batch. made.size() is the next unused index:
        // 0 to 3 in this loop, then 4 for the inner folder.
        ASSERT_TRUE(CreateFolder(drive, name, DRIVE_ROOT_ID, ids[made.size()], folder)) << ToUtf8(job.result.message);
        EXPECT_EQ(folder.id, ids[made.size()]);
        EXPECT_EQ(folder.name, name);
        EXPECT_EQ(folder.mimeType, DRIVE_FOLDER_TYPE);
        made.push_back(folder);
    }
    CDriveFile inner;
    ASSERT_TRUE(CreateFolder(drive, L"inner", made[1].id, ids[made.size()], inner));
    // A plain file with the content "hello" next to the folders: the folders' listing must leave
    // it out, and the files' listing must find it alone.
    emulator.Post("/drive/files", CJson::Object{{"account", EMULATOR_ACCOUNT},
                                                {"name", "notes.txt"},
                                                {"mimeType", "text/plain"},
                                                {"parent", "root"},
                                                {"contentBase64", "aGVsbG8="}});
    // A folder in the trash, which must not turn up in the listing.
    emulator.Post("/drive/files", CJson::Object{{"account", EMULATOR_ACCOUNT},
                                                {"name", "old"},
                                                {"mimeType", DRIVE_FOLDER_TYPE},
                                                {"parent", "root"},
                                                {"trashed", true}});
    emulator.Post("/drive/config", CJson::Object{{"listPageLimit", 2}});
    // The first page comes back without files although more follow. A listing has to go on as long
    // as there is a page token, and not stop at an empty page.
    emulator.AddFault(CJson::Object{{"path", "^/drive/v3/files\\?"}, {"emptyPage", true}});
    emulator.ClearLog();

    std::vector<CDriveFile> folders;
    ASSERT_TRUE(ListFiles(drive, FoldersInFilter(DRIVE_ROOT_ID), folders)) << ToUtf8(job.result.message);
    // The four root folders: the inner one has another parent, and the text file and the trashed
    // folder do not pass the filter.
    ASSERT_EQ(folders.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(folders[i].id, made[i].id);
    // At least an empty page, then two pages of two.
    EXPECT_GE(emulator.Log().Size(), 3u);

    std::vector<CDriveFile> inside;
    ASSERT_TRUE(ListFiles(drive, FoldersInFilter(made[1].id), inside));
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].name, L"inner");

    std::vector<CDriveFile> plain;
    ASSERT_TRUE(ListFiles(drive, FilesInFilter(DRIVE_ROOT_ID), plain));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].name, L"notes.txt");
    EXPECT_EQ(plain[0].size, 5);
    EXPECT_EQ(plain[0].md5Checksum, ToWide(Md5Hex("hello").c_str(), -1, CP_UTF8));
}

TEST_F(DriveServiceTest, AnUploadInChunksEachNamingItsRange)
{
    SignedIn();
    // 8388608 + 300000 = 8688608 bytes, which takes one full chunk and one short one.
    const long long size = DRIVE_CHUNK_SIZE + 300000;
    std::string bytes = TestBytes(static_cast<size_t>(size), 9);
    CDriveFile stored;
    ASSERT_TRUE(Upload(L"R\u00e9sum\u00e9.bin", bytes, stored)) << ToUtf8(job.result.message);
    EXPECT_EQ(stored.name, L"R\u00e9sum\u00e9.bin");
    EXPECT_EQ(stored.size, size);
    EXPECT_EQ(job.totalBytes, size);
    EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes 0-8388607/8688608", "bytes 8388608-8688607/8688608"}));
    // The log was cleared after the sign-in, so its first entry is the request that opens the
    // upload session. It announces the full length before any content is sent.
    CJson start = emulator.Log()[0];
    EXPECT_EQ(start["headers"]["X-Upload-Content-Length"].AsString(), "8688608");
    CJson state = StoredFiles();
    ASSERT_EQ(state.Size(), 1u);
    EXPECT_EQ(state[0]["md5"].AsString(), Md5Hex(bytes));

    // An empty file has no byte range to send, yet it must still end as a stored file.
    CDriveFile empty;
    ASSERT_TRUE(Upload(L"empty.bin", "", empty)) << ToUtf8(job.result.message);
    EXPECT_EQ(empty.size, 0);
}

TEST_F(DriveServiceTest, AfterACutOnlyTheMissingBytesAreSentAgain)
{
    SignedIn();
    // 3 * 262144 + 1000 = 787432 bytes, less than a chunk, so the first request carries them all.
    // The cut comes after 529288 bytes, of which 524288 make whole units; the upload goes on from
    // there and sends the other 5000 again.
    std::string bytes = TestBytes(3 * UNIT + 1000, 4);
    emulator.AddFault(CJson::Object{{"method", "PUT"}, {"closeAfterBodyBytes", 2 * UNIT + 5000}});
    CDriveFile stored;
    ASSERT_TRUE(Upload(L"cut.bin", bytes, stored)) << ToUtf8(job.result.message);
    // The cut chunk, the status query, then the bytes after the two whole units that arrived.
    EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes 0-787431/787432", "bytes */787432",
                                                  "bytes 524288-787431/787432"}));
    EXPECT_EQ(StoredFiles().Size(), 1u);
}

TEST_F(DriveServiceTest, ALostFinalReplyFindsTheStoredFileAndAnEndedSessionStartsAnew)
{
    SignedIn();
    std::string bytes = TestBytes(UNIT + 7, 5);
    // The emulator takes the content but does not answer, so the program cannot tell whether the
    // file was stored.
    emulator.AddFault(CJson::Object{{"method", "PUT"}, {"noReply", true}});
    CDriveFile stored;
    ASSERT_TRUE(Upload(L"lost.bin", bytes, stored)) << ToUtf8(job.result.message);
    // The status query learns that the upload is complete. The bytes are not sent again, and no
    // second copy appears.
    EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes 0-262150/262151", "bytes */262151"}));
    EXPECT_EQ(StoredFiles().Size(), 1u);

    emulator.ClearLog();
    emulator.AddFault(CJson::Object{{"method", "PUT"}, {"sessionExpired", true}});
    ASSERT_TRUE(Upload(L"again.bin", bytes, stored)) << ToUtf8(job.result.message);
    CJson log = emulator.Log();
    int starts = 0;
    // A comparison counts as 1 or 0, so this counts the POST requests. Two of them mean that the
    // session was opened again after the first had ended.
    for (size_t i = 0; i < log.Size(); ++i)
        starts += log[i]["method"].AsString() == "POST";
    EXPECT_EQ(starts, 2);
    // One file from each half of the test: starting anew did not store "again.bin" twice.
    EXPECT_EQ(StoredFiles().Size(), 2u);
}

// A fault with a count of n is answered n times before the emulator serves normally. A count of 5
// gives six requests and a listing, while a count of 6 uses up all six attempts and fails. The
// quota reasons and 404 are not repeated, so they take one request.
TEST_F(DriveServiceTest, PatienceAnswersAreWaitedOutAndRunEndersEndTheRun)
{
    SignedIn();
    struct Case
    {
        CJson fault;
        bool listed;
        int code;
        const wchar_t* message;
        size_t requests;
    } cases[] = {
        {CJson::Object{{"status", 403}, {"reason", "userRateLimitExceeded"}, {"count", 2}}, true, JOB_DONE, L"", 3},
        {CJson::Object{{"status", 403}, {"reason", "rateLimitExceeded"}}, true, JOB_DONE, L"", 2},
        {CJson::Object{{"status", 429}, {"count", 3}}, true, JOB_DONE, L"", 4},
        {CJson::Object{{"status", 503}, {"count", 5}}, true, JOB_DONE, L"", 6},
        {CJson::Object{{"status", 502}, {"count", 6}}, false, JOB_ERROR, L"backendError", 6},
        {CJson::Object{{"status", 403}, {"reason", "storageQuotaExceeded"}}, false, JOB_FATAL,
         L"storageQuotaExceeded", 1},
        {CJson::Object{{"status", 403}, {"reason", "uploadLimitExceeded"}}, false, JOB_FATAL, L"uploadLimitExceeded",
         1},
        {CJson::Object{{"status", 404}, {"reason", "notFound"}}, false, JOB_ERROR, L"notFound", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fault.Serialize());
        // A fault that was not used up would otherwise spoil the next case, and old log entries
        // its request count.
        emulator.ClearFaults();
        emulator.ClearLog();
        job.result = {};
        // Set by hand so that the rows with JOB_DONE show that failures which were waited out
        // leave no trace in the result.
        job.result.code = JOB_DONE;
        emulator.AddFault(c.fault);
        std::vector<CDriveFile> listed;
        EXPECT_EQ(ListFiles(drive, FilesInFilter(DRIVE_ROOT_ID), listed), c.listed);
        EXPECT_EQ(job.result.code, c.code);
        EXPECT_EQ(job.result.message, c.message);
        EXPECT_EQ(emulator.Log().Size(), c.requests);
    }
}

TEST_F(DriveServiceTest, StopEndsTheBackOffAtOnce)
{
    SignedIn();
    // One unit of 20 seconds is twice the time allowed below, so the test can pass only if the
    // wait is cut short.
    drive.policy.backoffUnitMs = 20000;
    emulator.AddFault(CJson::Object{{"status", 503}, {"count", 2}});
    auto start = std::chrono::steady_clock::now();
    // The delay gives the first request time to fail and the back-off time to begin. The jthread
    // joins when the test ends, so it does not outlive the fixture it captures.
    std::jthread stopper([this] {
        Sleep(300);
        SetEvent(job.stopEvent.Get());
    });
    std::vector<CDriveFile> listed;
    EXPECT_FALSE(ListFiles(drive, FilesInFilter(DRIVE_ROOT_ID), listed));
    // The stop takes the place of the 503 as the outcome, so the user's own action is not reported
    // as an error.
    EXPECT_EQ(job.result.code, JOB_STOPPED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(DriveServiceTest, ConversionAndAStoredCopyThatDiffers)
{
    SignedIn();
    CDriveFile converted;
    // The target type asks for a conversion. The result is a Google document without an MD5, so a
    // missing checksum must not be taken for a stored copy that differs.
    ASSERT_TRUE(Upload(L"notes.txt", "plain words", converted, L"application/vnd.google-apps.document",
                       L"text/plain"))
        << ToUtf8(job.result.message);
    EXPECT_EQ(converted.mimeType, L"application/vnd.google-apps.document");
    EXPECT_EQ(converted.md5Checksum, L"");

    // A tag that names other bytes than the file's: the copy is not the file, and goes to the trash.
    std::wstring path = files.Write(L"x.bin", "some bytes");
    // The size of 10 is right for "some bytes", so the MD5 alone gives the difference away.
    CUploadMetadata metadata{L"x.bin", DRIVE_ROOT_ID, L"application/octet-stream", L"", 10, Tag(10, Md5Hex("other bytes"))};
    CUploadSession session;
    CDriveFile stored;
    EXPECT_FALSE(UploadResumable(drive, metadata, path, session, stored));
    EXPECT_EQ(job.result.code, JOB_ERROR);
    EXPECT_EQ(job.result.message, L"The service stored different bytes");
    CJson state = StoredFiles();
    // The converted document and the bad copy: the copy is moved to the trash and not erased, so
    // it is still counted.
    ASSERT_EQ(state.Size(), 2u);
    EXPECT_EQ(state[1]["name"].AsString(), "x.bin");
    EXPECT_TRUE(state[1]["trashed"].AsBool());
    // The session is finished with. An address left in it would lead a later attempt to resume
    // this upload.
    EXPECT_TRUE(session.url.empty());
}
