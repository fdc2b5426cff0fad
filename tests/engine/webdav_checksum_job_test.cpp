// Jobs of the WebDAV service against the emulator's Nextcloud-style side: copies known by
// their checksums without a download, the checksum sent with each upload, and the failures
// a server gives (a cut upload, a full storage, a busy server, a folder made meanwhile).
#include "tests/engine/webdav_job_fixture.h"
#include "util/base64url.h"
#include "util/digest.h"
#include "util/text.h"

namespace
{
std::string Sha1Hex(const std::string& bytes)
{
    return HexText(Digest(DIGEST_SHA1, bytes));
}

// Sends the jobs to the emulator, not to the Apache server of the base class. The inherited Count
// reads Apache's log and would see none of these requests; Seen does the same work on the
// emulator's log.
class NextcloudJobTest : public WebDavJobTest
{
protected:
    CWebDavAccount NextcloudAccount(const std::wstring& password = EMULATOR_PASSWORD) const
    {
        // %40 is the @ of the account's name, encoded because it stands in a path; the user name
        // itself is passed plain.
        return Account(L"https://" + emulator.Host() + L"/remote.php/dav/files/tester%40example.com/",
                       EMULATOR_ACCOUNT, password);
    }
    CJobRun UploadToNextcloud(const std::wstring& path, const std::wstring& remotePath, CFolderCache* cache = nullptr)
    {
        return Upload(NextcloudAccount(), path, remotePath, cache);
    }
    // Another client's file, with the checksum its upload named (none when empty).
    void Seed(const std::string& path, const std::string& bytes, const std::string& checksum = "")
    {
        // Base64 carries arbitrary bytes through JSON unchanged.
        CJson::Object file = {{"account", EMULATOR_ACCOUNT}, {"path", path}, {"contentBase64", Base64Encode(bytes)}};
        if (!checksum.empty())
            file.emplace_back("checksum", checksum);
        emulator.Post("/dav/files", file);
    }
    // path -> {"size", "sha256", "checksum"}
    std::map<std::string, CJson> Stored()
    {
        // Keyed by path for direct lookup. Indexing a path that is not stored yields a default
        // CJson, so a check of its fields fails or compares against nothing stored.
        std::map<std::string, CJson> stored;
        CJson state = emulator.Get("/dav/state?account=tester%40example.com");
        for (const CJson& file : state["files"].AsArray())
            stored[file["path"].AsString()] = file;
        return stored;
    }
    // Counts from the last ClearLog on. The blank in prefixes such as "GET " ends the method's
    // name.
    size_t Seen(const std::string& prefix)
    {
        size_t count = 0;
        for (const std::string& request : Requests())
            count += request.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
};
} // namespace

TEST_F(NextcloudJobTest, ListedChecksumsDecideWithoutADownload)
{
    Seed("A/same.doc", "same bytes", "SHA1:" + Sha1Hex("same bytes"));
    // "othr bytes" and "diff bytes" are both ten bytes long, so the size cannot tell them apart
    // and the checksum has to.
    Seed("A/differ.doc", "othr bytes", "SHA1:" + Sha1Hex("othr bytes"));
    // The label is in lower case here and in capitals above; both must be understood.
    Seed("A/md5.doc", "md5 bytes", "md5:" + HexText(Digest(DIGEST_MD5, "md5 bytes")));
    Seed("A/adler.doc", "adler", "ADLER32:05c801f0");
    struct Case
    {
        const wchar_t* name;
        const char* bytes;
        int stage;
        const wchar_t* title;
        size_t downloads;
    } cases[] = {
        {L"same.doc", "same bytes", STAGE_DUPLICATE_CHECK, L"", 0},
        {L"differ.doc", "diff bytes", STAGE_UPLOADING, L"differ_1.doc", 0},
        {L"md5.doc", "md5 bytes", STAGE_DUPLICATE_CHECK, L"", 0},
        // No checksum Paperlift can compute: the bytes are compared.
        {L"adler.doc", "adler", STAGE_DUPLICATE_CHECK, L"", 1},
    };
    CFolderCache cache;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8(c.name));
        // Cleared for each case, so the downloads counted below belong to one file.
        emulator.ClearLog();
        CJobRun outcome = UploadToNextcloud(files.Write(std::wstring(L"A\\") + c.name, c.bytes), L"A", &cache);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
        EXPECT_EQ(outcome.stage, c.stage);
        EXPECT_EQ(outcome.title, c.title);
        EXPECT_EQ(Seen("GET "), c.downloads);
    }
    // The upload named its checksum, which the server keeps for the next copy check.
    EXPECT_EQ(Stored()["A/differ_1.doc"]["checksum"].AsString(), "SHA1:" + Sha1Hex("diff bytes"));
    emulator.ClearLog();
    // With an empty cache the job has to list the folder again, so what it knows of differ_1.doc
    // comes from the server and not from the upload before.
    cache = CFolderCache();
    CJobRun again = UploadToNextcloud(files.Path(L"A\\differ.doc"), L"A", &cache);
    EXPECT_EQ(again.stage, STAGE_DUPLICATE_CHECK);
    // The title names the copy that matched. differ.doc has other bytes, so the match is the
    // numbered copy, and no differ_2.doc is made.
    EXPECT_EQ(again.title, L"differ_1.doc");
    EXPECT_EQ(Seen("GET "), 0u);
}

TEST_F(NextcloudJobTest, ACutUploadStoresNothingAndTheNextAttemptStoresAll)
{
    std::string bytes = TestBytes(3 << 20, 4);
    std::wstring path = files.Write(L"big.bin", bytes);
    // The connection closes after 1 MiB of the 3 MiB body, so the server has seen a third of the
    // file when the upload breaks off.
    emulator.AddFault(CJson::Object{{"method", "PUT"}, {"closeAfterBodyBytes", 1 << 20}});
    CJobRun cut = UploadToNextcloud(path, L"");
    EXPECT_EQ(cut.result.code, JOB_ERROR);
    EXPECT_EQ(cut.stage, STAGE_UPLOADING);
    // The part that did arrive must not be left under the file's name, where the next attempt
    // would find it as a copy.
    EXPECT_TRUE(Stored().empty());
    CJobRun whole = UploadToNextcloud(path, L"");
    ASSERT_EQ(whole.result.code, JOB_DONE) << ToUtf8(whole.result.message);
    EXPECT_EQ(Stored()["big.bin"]["sha256"].AsString(), Sha256Hex(bytes));
}

TEST_F(NextcloudJobTest, FailuresThatWaitRetryOrEndTheRun)
{
    struct Case
    {
        const char* what;
        CJson fault;
        int code;
        const wchar_t* message;
        const wchar_t* detail;
        const char* request; // of which there are `count` in the log
        // Shows how often a request is repeated within one job. Three 503 replies and then a
        // success make 4 MKCOL requests; with nine 502 replies waiting, the job stops after 6. A
        // folder made although the reply was 503 takes 2, the second finding it there. The full
        // storage and the refused password end the run after 1.
        size_t count;
    } cases[] = {
        {"a full storage", CJson::Object{{"method", "PUT"}, {"status", 507}, {"message", "Insufficient space"}},
         JOB_FATAL, L"Insufficient storage on the server", L"Insufficient space", "PUT ", 1},
        {"a busy server, patiently", CJson::Object{{"method", "MKCOL"}, {"status", 503}, {"count", 3}}, JOB_DONE,
         L"", L"", "MKCOL ", 4},
        {"a busy server, past patience", CJson::Object{{"method", "MKCOL"}, {"status", 502}, {"count", 9}},
         JOB_ERROR, L"HTTP 502", L"Bad Gateway", "MKCOL ", 6},
        {"a folder made before the server failed", CJson::Object{{"method", "MKCOL"}, {"statusAfterServing", 503}},
         JOB_DONE, L"", L"", "MKCOL ", 2},
        {"a refused password", CJson::Object{{"method", "PROPFIND"}, {"status", 401},
                                              {"message", "Username or password was incorrect"}},
         JOB_FATAL, L"Access denied", L"Username or password was incorrect", "PROPFIND ", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The folder of the case before, when it was made.
        CJson folder = CJson::Object{{"account", EMULATOR_ACCOUNT}, {"path", "New"}};
        // Without this the folder of an earlier case would still exist, and the cases that count
        // MKCOL requests would see none. In the first pass there is nothing to delete.
        emulator.Request(L"POST", "/dav/delete", &folder);
        // The case past patience uses up six of its nine faults; the remaining three would hit the
        // MKCOL requests of the next case.
        emulator.ClearFaults();
        emulator.ClearLog();
        emulator.AddFault(c.fault);
        // The remote folder "New" does not exist yet, so each job has to pass PROPFIND and MKCOL
        // before its PUT, which gives each fault its request to meet.
        CJobRun outcome = UploadToNextcloud(files.Write(L"New\\f.txt", "f"), L"New");
        EXPECT_EQ(outcome.result.code, c.code);
        EXPECT_EQ(outcome.result.message, c.message);
        EXPECT_EQ(outcome.result.detail, c.detail);
        EXPECT_EQ(Seen(c.request), c.count);
    }
}
