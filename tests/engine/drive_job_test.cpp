// Jobs of the Drive service against the emulator's Drive side: the four stages, the cache a
// run hands from job to job, and the failures that wait, retry or end the run.
#include "engine/drive_stages.h"
#include "tests/engine/job_fixture.h"
#include "util/text.h"

#include <set>

namespace
{
// An extension's "Content Type" among the system's associations (HKEY_CLASSES_ROOT, which
// the tests' private HKEY_CURRENT_USER does not reach), removed again at the end.
class CClassType
{
  public:
    // Writing below HKEY_CLASSES_ROOT normally lands in the machine's classes, so the test needs
    // the right to write there.
    CClassType(const wchar_t* extension, const std::wstring& type) : extension(extension)
    {
        CRegKey key;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, extension, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                  nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        // The size of a REG_SZ value is in bytes and includes the terminating null: ten characters
        // are stored as 22 bytes.
        RegSetValueExW(key.Get(), L"Content Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(type.c_str()),
                       static_cast<DWORD>((type.size() + 1) * sizeof(wchar_t)));
    }
    // Takes the whole key of the extension with it, whatever else it holds. Use only made-up
    // extensions, not one that the system has registered.
    ~CClassType() { RegDeleteTreeW(HKEY_CLASSES_ROOT, extension); }

  private:
    // Only the pointer is kept and the destructor needs it, so the string must outlive the object,
    // as a literal does.
    const wchar_t* extension;
};
} // namespace

TEST(DriveStages, ImportTargetsFollowTheAccountsFormatsAndLimits)
{
    CDriveAbout about;
    // Two targets are offered and the first is expected. At 1001 bytes the result is empty rather
    // than the spreadsheet, although that one has no listed limit: a file too large for its first
    // target is not sent to the second.
    about.importFormats[L"text/plain"] = {DOCUMENT_TYPE, L"application/vnd.google-apps.spreadsheet"};
    about.importFormats[L"application/msword"] = {DOCUMENT_TYPE};
    about.importFormats[L"image/png"] = {L"application/vnd.google-apps.drawing"};
    about.importFormats[L"text/odd"] = {};
    // The limit belongs to the target and not to the source type, and it is inclusive: 1000 bytes
    // still convert, 1001 do not.
    about.maxImportSizes[DOCUMENT_TYPE] = 1000;
    struct Case
    {
        const wchar_t* contentType;
        long long size;
        // Empty means no conversion, whether the type is unknown, has an empty list of targets or
        // the file is too large.
        const wchar_t* target;
    } cases[] = {{L"text/plain", 10, DOCUMENT_TYPE},
                 {L"text/plain", 1000, DOCUMENT_TYPE},
                 {L"text/plain", 1001, L""},
                 {L"application/msword", 0, DOCUMENT_TYPE},
                 {L"image/png", 1LL << 40, L"application/vnd.google-apps.drawing"}, // no listed limit
                 {L"text/odd", 1, L""},
                 {L"application/octet-stream", 1, L""}};
    for (const Case& c : cases)
        EXPECT_EQ(ImportTarget(about, c.contentType, c.size), c.target) << ToUtf8(c.contentType) << " " << c.size;
}

TEST(DriveStages, OnlyCopiesWithTheSameSizeAndMd5AreIdentical)
{
    std::string md5 = Md5Hex("bytes");
    // Each row that fails differs from the first in one respect: the size, the checksum, no
    // checksum at all, or a type of the service's own. In the last row size and MD5 would both
    // match, so the type alone rules it out.
    struct Case
    {
        const wchar_t* type;
        long long size;
        std::wstring md5;
        bool identical;
    } cases[] = {{L"application/pdf", 5, ToWide(md5.c_str(), -1, CP_ACP), true},
                 {L"application/pdf", 5, ToUpper(ToWide(md5.c_str(), -1, CP_ACP)), true},
                 {L"application/pdf", 6, ToWide(md5.c_str(), -1, CP_ACP), false},
                 {L"application/pdf", 5, std::wstring(32, L'0'), false},
                 {L"application/pdf", 5, L"", false},
                 {DOCUMENT_TYPE, 5, ToWide(md5.c_str(), -1, CP_ACP), false}};
    for (const Case& c : cases)
    {
        CDriveFile file;
        file.mimeType = c.type;
        file.size = c.size;
        file.md5Checksum = c.md5;
        // 5 is the length of "bytes", the text whose MD5 stands for the local file.
        EXPECT_EQ(IsIdenticalDriveCopy(DriveListingEntry(file), 5, md5), c.identical)
            << ToUtf8(c.type) << " " << c.size;
    }
}

TEST_F(DriveJobTest, FoldersAreResolvedOneLevelAtATimeReusedAndCreated)
{
    // The path below asks for Tree\A while the first folder is called "a": names match without
    // regard to case, and the earlier of the two wins.
    std::string tree = Add(L"Tree", "root");
    std::string first = Add(L"a", tree);
    Add(L"A", tree); // a later one of the same name is never chosen
    Add(L"Elsewhere", "root");
    std::wstring path = files.Write(L"Tree\\A\\New\\Deeper\\one.bin", "one");
    CFolderCache cache;
    CJobRun outcome = Upload(path, L"Tree\\A\\New\\Deeper", false, &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    EXPECT_EQ(outcome.stage, STAGE_UPLOADING);

    // The folders of root, of Tree and of A listed by filter; New and Deeper created (nothing
    // to list inside a new folder), and no duplicate check in the new folder.
    std::vector<std::string> lists;
    // A position of 0 means that the request begins with this text, so POST requests and uploads
    // are left out.
    for (const std::string& request : Requests())
        if (request.rfind("GET /drive/v3/files?", 0) == 0)
            lists.push_back(request);
    ASSERT_EQ(lists.size(), 3u);
    for (const std::string& list : lists)
        EXPECT_NE(list.find("%20in%20parents%20"), std::string::npos) << list;
    // One for New and one for Deeper. The file itself goes to a path starting with /upload, which
    // this text does not match.
    EXPECT_EQ(Count("POST /drive/v3/files"), 2u);
    std::vector<CJson> made = Stored(L"New");
    ASSERT_EQ(made.size(), 1u);
    // The parent shows which of "a" and "A" was entered.
    EXPECT_EQ(made[0]["parents"][0].AsString(), first);
    std::vector<CJson> deeper = Stored(L"Deeper");
    ASSERT_EQ(deeper.size(), 1u);
    EXPECT_EQ(Narrow(outcome.folderId), deeper[0]["id"].AsString());
    std::vector<CJson> one = Stored(L"one.bin");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["parents"][0].AsString(), deeper[0]["id"].AsString());

    // A sibling path of the same run lists only the one folder it does not know yet.
    emulator.ClearLog();
    // The remote path is written in another case than in the first job, so the cached folders must
    // be found without regard to case as well.
    outcome = Upload(files.Write(L"Tree\\A\\Other\\two.bin", "two"), L"tree\\a\\Other", false, &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    EXPECT_EQ(Count("GET /drive/v3/files?"), 1u);
    EXPECT_EQ(Count("POST /drive/v3/files"), 1u);

    // The empty path is the top folder, without a request.
    emulator.ClearLog();
    outcome = Upload(files.Write(L"top.bin", "top"), L"", false, &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    EXPECT_EQ(outcome.folderId, L"root");
    // The text is the encoded form of "in parents and mimeType =", which asks for folders. The
    // copy check asks for files with "!=" and may still list the top folder.
    EXPECT_EQ(Count("in%20parents%20and%20mimeType%20%3D"), 0u);
}

TEST_F(DriveJobTest, CopiesAreMatchedBySizeAndMd5WithoutADownloadAndOthersNumbered)
{
    std::string docs = Add(L"Docs", "root");
    Add(L"same.bin", docs, L"application/octet-stream", "same bytes");
    Add(L"differ.bin", docs, L"application/octet-stream", "old bytes");
    Add(L"report.bin", docs, L"application/octet-stream", "old report");
    Add(L"REPORT_2.bin", docs, L"application/octet-stream", "new report");
    Add(L"note.txt", docs, DOCUMENT_TYPE, "");
    // The order matters: the last row finds the differ_1.bin that the second row uploaded. A stage
    // of STAGE_DUPLICATE_CHECK means that the job ended there, without an upload, and an empty
    // title that the local name was kept.
    struct Case
    {
        const wchar_t* name;
        std::string bytes;
        int stage;
        const wchar_t* title;
    } cases[] = {
        {L"same.bin", "same bytes", STAGE_DUPLICATE_CHECK, L""},
        {L"differ.bin", "new bytes", STAGE_UPLOADING, L"differ_1.bin"},
        {L"report.bin", "new report", STAGE_DUPLICATE_CHECK, L"REPORT_2.bin"},
        {L"note.txt", "a note", STAGE_UPLOADING, L"note_1.txt"},              // the service's own type: never a copy
        {L"differ.bin", "new bytes", STAGE_DUPLICATE_CHECK, L"differ_1.bin"}, // the run's own upload
    };
    // Goes into each job and comes back from it, so what one job learns or uploads is known to the
    // next.
    CFolderCache cache;
    for (const Case& c : cases)
    {
        CJobRun outcome = Upload(files.Write(std::wstring(L"Docs\\") + c.name, c.bytes), L"Docs", false, &cache);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(c.name) << ": " << ToUtf8(outcome.result.message);
        EXPECT_EQ(outcome.stage, c.stage) << ToUtf8(c.name);
        EXPECT_EQ(outcome.title, c.title) << ToUtf8(c.name);
    }
    // One listing of the folder's files for the whole run, and never a download.
    EXPECT_EQ(Count("mimeType%20%21%3D"), 1u);
    EXPECT_EQ(Count("alt=media"), 0u);
    std::vector<CJson> numbered = Stored(L"differ_1.bin");
    // One and not two: the repeated differ.bin was recognised and not stored again.
    ASSERT_EQ(numbered.size(), 1u);
    EXPECT_EQ(numbered[0]["md5"].AsString(), Md5Hex("new bytes"));
}

TEST_F(DriveJobTest, ASmallFileIsOneRequestReadOnceAndALargerOneASessionReadFromDisk)
{
    std::string docs = Add(L"Docs", "root");
    // A listed copy of the same size but other bytes makes the copy check read the file.
    const std::string smallCopy = TestBytes(10240, 1), largeCopy = TestBytes(SESSION_FILE_SIZE, 1);
    Add(L"candidate.bin", docs, L"application/octet-stream", smallCopy);
    Add(L"candidate.dat", docs, L"application/octet-stream", largeCopy);
    // A file of exactly DRIVE_MULTIPART_LIMIT bytes still goes as one request. Up to there the
    // bytes read for the MD5 also serve as the body, one read in all; a session reads the file a
    // second time to send it. A candidate in the folder must not add a read.
    struct Case
    {
        const wchar_t* name;
        size_t size;
        const wchar_t* title;
        size_t oneRequest, sessions;
        int reads; // of the whole file: its MD5, and a body sent from disk
    } cases[] = {
        {L"small.bin", 10240, L"", 1, 0, 1},
        {L"candidate.bin", 10240, L"candidate_1.bin", 1, 0, 1},
        {L"limit.bin", DRIVE_MULTIPART_LIMIT, L"", 1, 0, 1},
        {L"large.bin", SESSION_FILE_SIZE, L"", 0, 1, 2},
        {L"candidate.dat", SESSION_FILE_SIZE, L"candidate_1.dat", 0, 1, 2},
    };
    CFolderCache cache;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8(c.name));
        // Confines the counts below to this case.
        emulator.ClearLog();
        std::string bytes = TestBytes(c.size, 2);
        CJobRun outcome = Upload(files.Write(std::wstring(L"Docs\\") + c.name, bytes), L"Docs", false, &cache);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
        EXPECT_EQ(outcome.title, c.title);
        EXPECT_EQ(Count("POST /upload/drive/v3/files?uploadType=multipart"), c.oneRequest);
        EXPECT_EQ(Count("POST /upload/drive/v3/files?uploadType=resumable"), c.sessions);
        // A file of SESSION_FILE_SIZE fits into one chunk, so each session shows a single PUT.
        EXPECT_EQ(Count("PUT "), c.sessions);
        EXPECT_EQ(job.fileReads, c.reads);
        // An empty title means the file was stored under its own name.
        std::vector<CJson> stored = Stored(*c.title ? c.title : c.name);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["md5"].AsString(), Md5Hex(bytes));
        // The tag carries the MD5 of the local bytes;
        // ALostFinalReplyIsFoundByTheRetryInsteadOfStoredTwice depends on it for converted files.
        EXPECT_EQ(stored[0]["appProperties"]["paperliftMd5"].AsString(), Md5Hex(bytes));
    }
}

TEST_F(DriveJobTest, ConvertsTheImportableTypesAndReadsTheFormatsOncePerRun)
{
    CFolderCache cache;
    CJobRun outcome = Upload(files.Write(L"memo.txt", "a memo"), L"", true, &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    // Conversion is asked for here too, but this type has no import target: the file goes up as it
    // is and the job still succeeds.
    outcome = Upload(files.Write(L"data.bin", "raw"), L"", true, &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    // A text file could be converted, but this job does not ask for it, so type and bytes must
    // stay.
    outcome = Upload(files.Write(L"plain\\memo2.txt", "another memo"), L"", false, &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);

    // Two jobs asked for conversion; the second took the formats from the cache.
    EXPECT_EQ(Count("GET /drive/v3/about"), 1u);
    ASSERT_EQ(Stored(L"memo.txt").size(), 1u);
    EXPECT_EQ(Stored(L"memo.txt")[0]["mimeType"].AsWide(), DOCUMENT_TYPE);
    EXPECT_EQ(Stored(L"data.bin")[0]["mimeType"].AsString(), "application/octet-stream");
    EXPECT_EQ(Stored(L"memo2.txt")[0]["mimeType"].AsString(), "text/plain");
    EXPECT_EQ(Stored(L"memo2.txt")[0]["md5"].AsString(), Md5Hex("another memo"));
}

TEST_F(DriveJobTest, ACutChunkResumesWithOnlyTheMissingBytes)
{
    // 20 MiB are 20971520 bytes and a chunk is 8 MiB, so an undisturbed upload would take three
    // chunks of 8, 8 and 4 MiB.
    std::string bytes = TestBytes(20 << 20, 7);
    std::wstring path = files.Write(L"big.bin", bytes);
    // The first chunk is cut after 3 MiB and a bit: the service keeps 3 MiB.
    emulator.AddFault(CJson::Object{{"method", "PUT"}, {"closeAfterBodyBytes", (3 << 20) + 1000}, {"count", 1}});
    CJobRun outcome = Upload(path, L"");
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    std::vector<std::string> ranges;
    long long sent = 0;
    CJson log = emulator.Log();
    for (const CJson& request : log.AsArray())
        if (request["method"].AsString() == "PUT")
        {
            ranges.push_back(request["headers"]["Content-Range"].AsString());
            // The cut chunk was never answered and has no status, so its bytes are left out of the
            // sum.
            if (!request["status"].IsNull())
                sent += request["bodyLength"].AsInt();
        }
    std::vector<std::string> expected = {"bytes 0-8388607/20971520", "bytes */20971520",
                                         "bytes 3145728-11534335/20971520", "bytes 11534336-19922943/20971520",
                                         "bytes 19922944-20971519/20971520"};
    EXPECT_EQ(ranges, expected);
    // 17 MiB in three answered chunks of 8, 8 and 1; the status query adds nothing.
    EXPECT_EQ(sent, (20 << 20) - (3 << 20));
    std::vector<CJson> stored = Stored(L"big.bin");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["md5"].AsString(), Md5Hex(bytes));
}

TEST_F(DriveJobTest, ProgressCountsTheConfirmedChunksAndTheOneInFlight)
{
    std::wstring path = files.Write(L"progress.bin", TestBytes(20 << 20, 5));
    // Each of the first two chunks is answered a while after its last byte arrived.
    emulator.AddFault(CJson::Object{{"method", "PUT"}, {"delay", 1}, {"count", 2}});
    Start(DriveRequest(path, L""));
    std::set<int> seen;
    // Polls in short steps until the job reports its end; the set keeps each percentage once,
    // however often it was read.
    while (!JobDoneArrives(20))
    {
        int stage = 0, percent = 0;
        job.GetProgress(stage, percent);
        seen.insert(percent);
    }
    CJobRun outcome = Collect();
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    // 8 and 16 of 20 MiB while the first two chunks wait for their answers.
    EXPECT_EQ(seen.count(40), 1u);
    // Both values appear before the service has confirmed the chunk concerned: 8 / 20 is 40
    // percent, 16 / 20 is 80.
    EXPECT_EQ(seen.count(80), 1u);
}

TEST_F(DriveJobTest, ALostFinalReplyIsFoundByTheRetryInsteadOfStoredTwice)
{
    std::string docs = Add(L"Docs", "root");
    // A converted copy holds none of the local bytes: its tag of their size and MD5 finds it.
    // A small file's one request, or a session's chunk and every status query after it, are
    // served and their replies lost.
    CJson oneRequest = CJson::Object{{"path", "uploadType=multipart"}, {"noReply", true}};
    CJson chunks = CJson::Object{{"method", "PUT"}, {"noReply", true}, {"count", 6}};
    // Each way of uploading is tried plain and converted. The converted copies have a type of the
    // service's own, which is not compared by size and MD5, so only the tag can identify them.
    struct Case
    {
        const wchar_t* name;
        bool convert;
        const wchar_t* storedType;
        size_t size;
        // Refers to the faults declared above, which must live as long as the table.
        const CJson& fault;
    } cases[] = {
        {L"lost.bin", false, L"application/octet-stream", 300000, oneRequest},
        {L"lost.txt", true, DOCUMENT_TYPE, 300000, oneRequest},
        {L"gone.bin", false, L"application/octet-stream", SESSION_FILE_SIZE, chunks},
        {L"gone.txt", true, DOCUMENT_TYPE, SESSION_FILE_SIZE, chunks},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8(c.name));
        std::string bytes = TestBytes(c.size, 3);
        std::wstring path = files.Write(std::wstring(L"Docs\\") + c.name, bytes);
        emulator.AddFault(c.fault);
        CFolderCache cache;
        CJobRun outcome = Upload(path, L"Docs", c.convert, &cache);
        // For the job the upload has failed, although the service holds the file. This is the
        // state in which a plain retry would store it twice.
        EXPECT_EQ(outcome.result.code, JOB_ERROR);
        EXPECT_EQ(outcome.stage, STAGE_UPLOADING);
        // The same cache is passed on, and it dates from before the file was stored. The retry
        // must find the file all the same and end in the copy check.
        outcome = Upload(path, L"Docs", c.convert, &cache);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
        EXPECT_EQ(outcome.stage, STAGE_DUPLICATE_CHECK);
        EXPECT_EQ(outcome.title, L"");
        std::vector<CJson> stored = Stored(c.name);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["mimeType"].AsWide(), c.storedType);
        EXPECT_EQ(stored[0]["appProperties"]["paperliftMd5"].AsString(), Md5Hex(bytes));
        EXPECT_EQ(stored[0]["appProperties"]["paperliftSize"].AsString(), std::to_string(c.size));
        // Each name has a stem of four letters, so this gives lost_1.bin and the like: the name a
        // second upload would have taken.
        EXPECT_EQ(Stored(std::wstring(c.name).insert(4, L"_1")).size(), 0u);
    }
}

TEST_F(DriveJobTest, RateLimitsAndUnwellServersAreWaitedOutWhileQuotasEndTheRun)
{
    // Both files are called wait.bin and go to the top folder, so the check by name below serves
    // either.
    std::wstring small = files.Write(L"Docs\\wait.bin", "wait");
    std::wstring large = files.Write(L"Docs\\Large\\wait.bin", TestBytes(SESSION_FILE_SIZE, 1));
    // The counts mark the limit of the repeats: five failures are waited out and the sixth attempt
    // succeeds, six failures end the job. What follows depends on the kind: JOB_ERROR for a server
    // error, JOB_WAIT for a rate limit. An exhausted quota is JOB_FATAL at its first answer, so
    // those rows need no count.
    struct Case
    {
        // The paths are patterns: "^/drive/v3/files\\?" meets the listings but neither the
        // creation of a folder nor an upload, and the "$" after resumable holds the fault to
        // requests that end there, such as the start of a session.
        CJson fault;
        int code;
        const wchar_t* message;
        bool session = false; // of a file that goes up through a session
    } cases[] = {
        {CJson::Object{
             {"path", "^/drive/v3/files\\?"}, {"status", 403}, {"reason", "userRateLimitExceeded"}, {"count", 2}},
         JOB_DONE, L""},
        {CJson::Object{{"path", "uploadType=multipart"}, {"status", 429}, {"count", 3}}, JOB_DONE, L""},
        {CJson::Object{{"path", "uploadType=multipart"}, {"status", 503}, {"count", 5}}, JOB_DONE, L""},
        {CJson::Object{{"path", "uploadType=resumable$"}, {"status", 429}, {"count", 3}}, JOB_DONE, L"", true},
        {CJson::Object{{"method", "PUT"}, {"status", 503}, {"count", 5}}, JOB_DONE, L"", true},
        {CJson::Object{{"path", "^/drive/v3/files\\?"}, {"status", 500}, {"count", 6}}, JOB_ERROR, L""},
        {CJson::Object{{"method", "POST"}, {"path", "^/upload"}, {"status", 403}, {"reason", "storageQuotaExceeded"}},
         JOB_FATAL, L""},
        {CJson::Object{{"method", "POST"}, {"path", "^/upload"}, {"status", 403}, {"reason", "uploadLimitExceeded"}},
         JOB_FATAL, L""},
        {CJson::Object{{"path", "^/drive/v3/files\\?"}, {"status", 403}, {"reason", "dailyLimitExceeded"}}, JOB_FATAL,
         L""},
        // A rate limit that outlasts the repeats (the daily upload cap reads so): the run waits.
        {CJson::Object{{"path", "^/drive/v3/files\\?"},
                       {"status", 403},
                       {"reason", "userRateLimitExceeded"},
                       {"message", "User rate limit exceeded"},
                       {"count", 6}},
         JOB_WAIT, L""},
        {CJson::Object{{"path", "uploadType=multipart"}, {"status", 429}, {"count", 6}}, JOB_WAIT, L""},
        {CJson::Object{{"method", "PUT"}, {"status", 429}, {"count", 6}}, JOB_WAIT, L"", true},
    };
    for (const Case& c : cases)
    {
        // Removes what the case before has stored, so that the one wait.bin expected below is this
        // case's own.
        emulator.Reset();
        emulator.AddFault(c.fault);
        // An empty remote path is the top folder, so no folder has to be resolved and the listing
        // hit by a fault is the copy check's.
        CJobRun outcome = Upload(c.session ? large : small, L"");
        EXPECT_EQ(outcome.result.code, c.code) << c.fault.Serialize() << ": " << ToUtf8(outcome.result.message);
        // A job that does not finish must leave something to show, in the message or in the
        // detail.
        if (c.code == JOB_DONE)
            EXPECT_EQ(Stored(L"wait.bin").size(), 1u) << c.fault.Serialize();
        else
            EXPECT_FALSE(outcome.result.message.empty() && outcome.result.detail.empty()) << c.fault.Serialize();
    }
}

TEST_F(DriveJobTest, TheAccessTokenIsFetchedOnceRefreshedWhenRefusedAndARevokedSignInEndsTheRun)
{
    std::wstring path = files.Write(L"token.bin", "t");
    CJobRun outcome = Upload(path, L"");
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    EXPECT_EQ(Count("POST /token"), 1u);
    EXPECT_FALSE(signIn.accessToken.empty());
    // Times are in milliseconds of the tick count: the new token must be good for more than 50
    // minutes.
    EXPECT_GT(signIn.accessTokenEnd, GetTickCount64() + 3000000);

    // The token handed back serves the next job; refused, it is refreshed once.
    emulator.ClearLog();
    outcome = Upload(path, L"");
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    EXPECT_EQ(Count("POST /token"), 0u);
    // Only the service knows of this: the sign-in still holds the token with its old end time, so
    // the job learns of it from the refusal.
    emulator.Post("/drive/tokens/expire");
    outcome = Upload(path, L"");
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    // Counted since the log was cleared, so the job before the expiry adds none.
    EXPECT_EQ(Count("POST /token"), 1u);

    // A token about to run out is replaced before the first request.
    signIn.accessTokenEnd = GetTickCount64() + 1000;
    emulator.ClearLog();
    Start(DriveRequest(path, L""));
    outcome = Collect();
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    ASSERT_FALSE(Requests().empty());
    EXPECT_EQ(Requests()[0], "POST /token");

    emulator.AddFault(CJson::Object{{"path", "^/token"}, {"invalidGrant", true}});
    // Without an access token the job has to ask for one first, and that request meets the
    // refusal. The job therefore ends while authorizing, before any folder or file is touched.
    signIn.accessToken.clear();
    outcome = Upload(path, L"");
    EXPECT_EQ(outcome.result.code, JOB_FATAL);
    EXPECT_EQ(outcome.stage, STAGE_AUTHORIZING);
    EXPECT_EQ(outcome.result.message, L"Sign in again in Settings");
}

TEST_F(DriveJobTest, AStopEndsTheBackOffAndAChunkAtOnce)
{
    std::wstring small = files.Write(L"stop.bin", TestBytes(1 << 20, 2));
    std::wstring large = files.Write(L"Large\\stop.bin", TestBytes(SESSION_FILE_SIZE, 2));
    // With 20 seconds as the unit, a back-off that did not heed the stop would far exceed the 3
    // seconds allowed below.
    job.policy.backoffUnitMs = 20000;
    // The three places where a stop can catch a job: between two attempts, in a small file's one
    // request, and in a session's chunk.
    struct Case
    {
        CJson fault;
        const char* request;
        bool session = false; // of a file that goes up through a session
    } cases[] = {
        {CJson::Object{{"path", "^/drive/v3/files\\?"}, {"status", 503}, {"count", 10}}, "GET /drive/v3/files"},
        {CJson::Object{{"path", "uploadType=multipart"}, {"delay", 30}}, "POST /upload"},
        {CJson::Object{{"method", "PUT"}, {"delay", 30}}, "PUT /upload", true},
    };
    for (const Case& c : cases)
    {
        emulator.Reset();
        emulator.AddFault(c.fault);
        Start(DriveRequest(c.session ? large : small, L""));
        // The request must have reached the emulator before the stop, or the job would be stopped
        // before the point to be tested. The short sleep then lets it settle into its wait.
        WaitForRequest(c.request);
        Sleep(200);
        ULONGLONG before = GetTickCount64();
        // The argument asks for the stop; the time measured includes the wait for the job's end.
        CJobRun outcome = Collect(true);
        EXPECT_LT(GetTickCount64() - before, 3000u) << c.request;
        EXPECT_EQ(outcome.result.code, JOB_STOPPED) << c.request << ": " << ToUtf8(outcome.result.message);
        // The end is reported once: nothing may follow after the job has been collected.
        EXPECT_FALSE(JobDoneArrives(100));
    }
    EXPECT_EQ(Stored(L"stop.bin").size(), 0u);
}

TEST_F(DriveJobTest, ALongRetryAfterIsLeftToTheRunAsAWaitOfItsLength)
{
    std::wstring path = files.Write(L"later.bin", "later");
    // One row meets the copy check's listing, the other the upload, so both stages must pass the
    // wait on.
    struct Case
    {
        CJson fault;
        const char* request;
    } cases[] = {
        {CJson::Object{{"path", "^/drive/v3/files\\?"}, {"status", 503}, {"retryAfter", 600}}, "GET /drive/v3/files?"},
        {CJson::Object{{"path", "uploadType=multipart"}, {"status", 429}, {"retryAfter", 600}}, "POST /upload"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        emulator.Reset();
        emulator.AddFault(c.fault);
        CJobRun outcome = Upload(path, L"");
        EXPECT_EQ(outcome.result.code, JOB_WAIT) << ToUtf8(outcome.result.message);
        EXPECT_EQ(outcome.result.failure, FAILURE_SERVICE_LIMIT);
        // The 600 of the reply are seconds and the result is in milliseconds, so the run gets the
        // full length.
        EXPECT_EQ(outcome.result.waitMs, 600000u);
        EXPECT_EQ(Count(c.request), 1u) << "not repeated inside the job";
    }
    // A short one is waited out by the request itself.
    emulator.Reset();
    emulator.AddFault(CJson::Object{{"path", "^/drive/v3/files\\?"}, {"status", 429}, {"retryAfter", 1}});
    CJobRun outcome = Upload(path, L"");
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    // The refused listing and its repeat after a second; with an empty remote path there is no
    // listing of folders to add to them.
    EXPECT_EQ(Count("GET /drive/v3/files?"), 2u);
}

TEST_F(DriveJobTest, ProgressIsTheFilesOwnBytesNeverTheMetadataOrATokenRefresh)
{
    // A file far smaller than the session's metadata, whose start meets an expired token, the
    // refresh and the start held a while each; then a refresh the service refuses for good.
    std::wstring path = files.Write(L"tiny.bin", "tiny");
    struct Case
    {
        bool refused;
        int code;
    } cases[] = {{false, JOB_DONE}, {true, JOB_FATAL}};
    // Each job starts with the access token the one before left, as in a run.
    signIn = authorizedSignIn;
    for (const Case& c : cases)
    {
        emulator.Reset();
        // Two faults aim at the same request and are meant to take effect in turn: the first start
        // is refused for its token, and the start repeated after the refresh is held back.
        emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "^/upload"}, {"tokenExpired", true}});
        emulator.AddFault(CJson::Object{{"path", "^/token"}, {"invalidGrant", c.refused}, {"delay", 0.5}});
        emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "^/upload"}, {"delay", 0.5}});
        Start(DriveRequest(path, L""));
        std::set<int> seen;
        while (!JobDoneArrives(10))
        {
            int stage = 0, percent = 0;
            job.GetProgress(stage, percent);
            // Earlier stages have a percentage too, which would blur what is tested here.
            if (stage == STAGE_UPLOADING)
                seen.insert(percent);
        }
        CJobRun outcome = Collect();
        EXPECT_EQ(outcome.result.code, c.code) << ToUtf8(outcome.result.message);
        ASSERT_FALSE(seen.empty());
        // The file has 4 bytes, so foreign bytes would show at once: 100 bytes of metadata counted
        // against it would read as 2500 percent. While the refresh and the start are held, none of
        // the file has been confirmed and the value must be 0.
        EXPECT_EQ(*seen.begin(), 0);
        EXPECT_LE(*seen.rbegin(), 100);
        // A refused refresh ends the job before the file is accepted, so the bytes sent for the
        // token must not have moved it from 0.
        EXPECT_EQ(outcome.percent, c.refused ? 0 : 100);
        EXPECT_EQ(outcome.result.message, c.refused ? L"Sign in again in Settings" : L"");
    }
}

TEST_F(DriveJobTest, TheMd5IsComparedWithoutCaseAfterTheUploadAsInTheListing)
{
    std::string docs = Add(L"Docs", "root");
    std::string bytes = TestBytes(3000, 2);
    std::wstring path = files.Write(L"Docs\\cased.bin", bytes);
    // The reply to the upload gives the MD5 in upper case; compared with case, a good upload would
    // be taken for a damaged one.
    emulator.AddFault(CJson::Object{{"path", "uploadType=multipart"}, {"upperCaseMd5", true}});
    CFolderCache cache;
    CJobRun outcome = Upload(path, L"Docs", false, &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    EXPECT_EQ(outcome.stage, STAGE_UPLOADING);
    emulator.AddFault(CJson::Object{{"path", "^/drive/v3/files\\?"}, {"upperCaseMd5", true}});
    // No cache this time, so the folder is listed anew and the upper-case MD5 comes from that
    // listing. Taken as different, the file would be stored again as a numbered copy.
    outcome = Upload(path, L"Docs");
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    EXPECT_EQ(outcome.stage, STAGE_DUPLICATE_CHECK);
    EXPECT_EQ(Stored(L"cased.bin").size(), 1u);
}

TEST_F(DriveJobTest, ANameTheServiceCannotStoreIsGivenUpWithoutAFolder)
{
    std::wstring path = files.Write(L"plain.txt", "p");
    // 0xD800 is the first half of a surrogate pair and the letter after it is no second half, so
    // the name has no valid UTF-8 form.
    std::wstring lone = std::wstring(L"Bad") + wchar_t(0xD800) + L"Folder";
    // Outer comes first in the path and is a fine name. The whole path must be looked at before
    // anything is created, or Outer would be left behind empty.
    CJobRun outcome = Run(Request(DriveAccount(true), L"", path, L"Outer\\" + lone));
    EXPECT_EQ(outcome.result.code, JOB_GIVEN_UP);
    EXPECT_EQ(outcome.stage, STAGE_FOLDERS);
    EXPECT_EQ(outcome.result.message,
              L"The name holds a character the service cannot store (an unpaired surrogate); rename it to upload it");
    // Not even a listing is sent: the name is judged without the service.
    EXPECT_EQ(emulator.Log().Size(), 0u);
    EXPECT_EQ(DriveFiles(emulator).Size(), 0u);
}

TEST_F(DriveJobTest, TheMediaTypeComesFromTheTableOrTheSystemAndDecidesTheConversion)
{
    // Types the program's table does not know come from the system's associations; one that
    // is not a media type (a header line after it) is not sent.
    CClassType own(L".plxdata", L"application/x-plx-data");
    // The line break would start a header of its own if the value were copied into a request; the
    // log is searched for that header at the end.
    CClassType injected(L".plxevil", L"text/plain\r\nX-Evil: 1");
    // A type found in the system is sent as it is, and without an import target it stays
    // unconverted although conversion is asked for. An unusable type and a missing extension both
    // end as application/octet-stream.
    struct Case
    {
        const wchar_t* name;
        bool convert;
        const wchar_t* storedType;
    } cases[] = {
        {L"slides.pptx", true, L"application/vnd.google-apps.presentation"},
        {L"slides2.pptx", false, L"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {L"photo.jpg", false, L"image/jpeg"},
        {L"shot.png", false, L"image/png"},
        {L"photo2.jpg", true, DOCUMENT_TYPE}, // the account imports pictures too
        {L"sheet.ods", true, L"application/vnd.google-apps.spreadsheet"},
        {L"own.plxdata", true, L"application/x-plx-data"},
        {L"evil.plxevil", false, L"application/octet-stream"},
        {L"noextension", false, L"application/octet-stream"},
    };
    CFolderCache cache;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8(c.name));
        CJobRun outcome = Upload(files.Write(c.name, "content"), L"", c.convert, &cache);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
        std::vector<CJson> stored = Stored(c.name);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["mimeType"].AsWide(), c.storedType);
    }
    CJson log = emulator.Log();
    for (const CJson& request : log.AsArray())
        EXPECT_FALSE(request["headers"].Has("X-Evil"));
}

TEST_F(DriveJobTest, AListingOnAConnectionTheServiceClosedMeanwhileGoesOnceMoreOnANewOne)
{
    // The first job leaves its kept-alive connection in the pool; the service closes it just
    // as the next job's listing goes out on it.
    CFolderCache cache;
    CJobRun outcome = Upload(files.Write(L"one.bin", "1"), L"", false, &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    // From here entry 0 of the log is the second job's first request. The sign-in came back with
    // its token, so that is the listing and not a token request.
    emulator.ClearLog();
    // With 0 body bytes the connection ends once the request has arrived and before any answer,
    // which to the client looks like a pooled connection gone stale.
    emulator.AddFault(CJson::Object{{"method", "GET"}, {"path", "^/drive/v3/files\\?"}, {"closeAfterBodyBytes", 0}});
    // The remote folder makes the job begin with a listing that the fault's pattern meets.
    outcome = Upload(files.Write(L"Other\\two.bin", "2"), L"Other", false, &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    CJson log = emulator.Log();
    ASSERT_GE(log.Size(), 2u);
    // No status means that the request got no answer; the next entry must be the same request on
    // another connection.
    EXPECT_TRUE(log[0]["status"].IsNull());
    EXPECT_EQ(log[1]["path"].AsString(), log[0]["path"].AsString());
    EXPECT_NE(log[1]["connection"].AsInt(), log[0]["connection"].AsInt());
    EXPECT_EQ(Stored(L"two.bin").size(), 1u);
}
