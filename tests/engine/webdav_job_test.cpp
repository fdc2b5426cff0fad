// Jobs of the WebDAV service against a real Apache mod_dav server: folders found and made
// level by level, copies found by downloading and comparing them (Apache keeps no
// checksums), numbered uploads, names of every kind, a refused password, and a copy that
// appears between the listing and the upload.
#include "engine/webdav_stages.h"
#include "tests/engine/webdav_job_fixture.h"
#include "util/text.h"

TEST(WebDavStages, ChecksumsDecideOnlyWhenListed)
{
    const std::string md5 = "0cc175b9c0f1b6a831c399e269772661", sha1 = "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8";
    struct Case
    {
        const wchar_t* checksums;
        bool identical;
    } cases[] = {
        {L"SHA1:86f7e437faa5a7fce15d1ddcb9eaeaea377667b8 MD5:0cc175b9c0f1b6a831c399e269772661 ADLER32:0062", true},
        {L"sha1:86F7E437FAA5A7FCE15D1DDCB9EAEAEA377667B8", true},
        {L"md5:0cc175b9c0f1b6a831c399e269772661", true},
        {L"SHA1:86f7e437faa5a7fce15d1ddcb9eaeaea377667b8 MD5:00000000000000000000000000000000", false},
        {L"SHA1:0000000000000000000000000000000000000000", false},
        {L"ADLER32:0062", false},
        {L"", false},
    };
    for (const Case& c : cases)
    {
        CListedCopy copy;
        copy.checksum = c.checksums;
        EXPECT_EQ(ChecksumsMatch(copy, md5, sha1), c.identical) << ToUtf8(c.checksums);
    }
    CDavEntry folder{L"f", true, -1, L""};
    EXPECT_FALSE(DavListingEntry(L"/dav/", folder).comparable) << "a folder is never a copy of a file";
    CDavEntry file{L"a b", false, 3, L"MD5:x"};
    CListedCopy entry = DavListingEntry(L"/dav/", file);
    EXPECT_TRUE(entry.comparable);
    EXPECT_EQ(entry.source, L"/dav/a%20b");
    EXPECT_EQ(entry.size, 3);
}

TEST_F(WebDavJobTest, ATreeIsMirroredMatchedAndNumbered)
{
    server.MakeFolder(L"tree");
    std::wstring first = files.Write(L"Tree\\A\\B\\one.txt", "one");
    std::wstring second = files.Write(L"Tree\\A\\B\\two.txt", "two");
    CFolderCache cache;
    CJobRun outcome = UploadToApache(first, L"Tree\\A\\B", &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message) << Logged();
    EXPECT_EQ(outcome.stage, STAGE_UPLOADING);
    // The stored file's address on the server is its page for the user.
    std::wstring link = outcome.link;
    EXPECT_EQ(link, server.Url() + L"tree/A/B/one.txt");
    // The folder of another case is the one reused; A and B made top down; nothing listed in
    // a folder made just now.
    EXPECT_EQ(server.Folders(), (std::set<std::wstring>{L"tree", L"tree\\A", L"tree\\A\\B"}));
    EXPECT_EQ(Count("PROPFIND "), 3u) << "the top, tree and, after the upload, the stored file";
    EXPECT_EQ(Count("MKCOL /dav/tree/A/ 201"), 1u);
    EXPECT_EQ(Count("MKCOL /dav/tree/A/B/ 201"), 1u);

    // The next file of the folder needs no folder stage and no listing: the run knows both.
    server.ClearLog();
    outcome = UploadToApache(second, L"Tree\\A\\B", &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message) << Logged();
    EXPECT_EQ(server.Requests(),
              (std::vector<std::string>{"PUT /dav/tree/A/B/two.txt 201", "PROPFIND /dav/tree/A/B/two.txt 207"}));

    // A fresh run: the same bytes match after a download, other bytes go up numbered.
    files.Write(L"Tree\\A\\B\\two.txt", "changed");
    cache = CFolderCache();
    outcome = UploadToApache(first, L"Tree\\A\\B", &cache);
    EXPECT_EQ(outcome.result.code, JOB_DONE);
    EXPECT_EQ(outcome.stage, STAGE_DUPLICATE_CHECK);
    EXPECT_EQ(outcome.title, L"");
    EXPECT_EQ(outcome.link, link);
    outcome = UploadToApache(second, L"Tree\\A\\B", &cache);
    EXPECT_EQ(outcome.result.code, JOB_DONE);
    EXPECT_EQ(outcome.stage, STAGE_UPLOADING);
    EXPECT_EQ(outcome.title, L"two_1.txt");
    std::map<std::wstring, std::string> stored = server.Files();
    EXPECT_EQ(stored, (std::map<std::wstring, std::string>{{L"tree\\A\\B\\one.txt", "one"},
                                                           {L"tree\\A\\B\\two.txt", "two"},
                                                           {L"tree\\A\\B\\two_1.txt", "changed"}}));
    EXPECT_EQ(Count("GET /dav/tree/A/B/one.txt 200"), 1u);
    EXPECT_EQ(Count("GET /dav/tree/A/B/two.txt"), 0u) << "a copy of another size is not downloaded";
}

TEST_F(WebDavJobTest, NamesOfEveryKindArriveAsTheyAre)
{
    const std::wstring names[] = {L"with space.txt", L"\u65e5\u672c\u8a9e.txt", L"caf\u00e9 #1.txt",
                                  L"100% sure.txt",  L"it's & co.txt",          L"[brackets] {braces} ^~`.txt"};
    const std::wstring folder = L"Dossier \u00e9t\u00e9 #2 50% l'an";
    CFolderCache cache;
    std::map<std::wstring, std::string> expected;
    for (const std::wstring& name : names)
    {
        std::wstring path = files.Write(folder + L"\\" + name, ToUtf8(name));
        CJobRun outcome = UploadToApache(path, folder, &cache);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(name) << ": " << ToUtf8(outcome.result.message);
        expected[folder + L"\\" + name] = ToUtf8(name);
    }
    EXPECT_EQ(server.Files(), expected);
    // A second run finds the folder and every copy by their decoded names.
    cache = CFolderCache();
    server.ClearLog();
    for (const std::wstring& name : names)
    {
        CJobRun outcome = UploadToApache(files.Path(folder + L"\\" + name), folder, &cache);
        EXPECT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(name);
        EXPECT_EQ(outcome.stage, STAGE_DUPLICATE_CHECK) << ToUtf8(name) << Logged();
    }
    EXPECT_EQ(Count("MKCOL"), 0u);
    EXPECT_EQ(Count("PUT"), 0u);
}

TEST_F(WebDavJobTest, ARefusedPasswordEndsTheRunWithTheServersRefusal)
{
    std::wstring path = files.Write(L"A\\a.txt", "a");
    for (const wchar_t* remote : {L"", L"A"})
    {
        CJobRun outcome = Upload(Account(server.Url(), server.User(), L"wrong"), path, remote);
        EXPECT_EQ(outcome.result.code, JOB_FATAL) << ToUtf8(remote);
        EXPECT_EQ(outcome.result.message, L"Access denied");
        EXPECT_EQ(outcome.stage, *remote ? STAGE_FOLDERS : STAGE_DUPLICATE_CHECK);
    }
    EXPECT_TRUE(server.Files().empty());
    EXPECT_EQ(Count("PUT"), 0u);
}

TEST_F(WebDavJobTest, ACopyThatAppearsBeforeTheUploadSendsTheFileBackToTheCopyCheck)
{
    struct Case
    {
        const char* appeared; // what another client puts under the name meanwhile
        int stage;
        const wchar_t* title;
        std::map<std::wstring, std::string> stored;
    } cases[] = {
        {"mine", STAGE_DUPLICATE_CHECK, L"", {{L"r.txt", "mine"}}},
        {"theirs", STAGE_UPLOADING, L"r_1.txt", {{L"r.txt", "theirs"}, {L"r_1.txt", "mine"}}},
    };
    std::wstring path = files.Write(L"r.txt", "mine");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.appeared);
        server.Clear();
        // The run's listing of the folder, from before the other client's upload.
        CFolderCache cache;
        server.Put(L"other.txt", "other");
        ASSERT_EQ(UploadToApache(files.Write(L"other.txt", "other"), L"", &cache).result.code, JOB_DONE);
        server.Put(L"r.txt", c.appeared);
        CJobRun outcome = UploadToApache(path, L"", &cache);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message) << Logged();
        EXPECT_EQ(outcome.stage, c.stage);
        EXPECT_EQ(outcome.title, c.title);
        std::map<std::wstring, std::string> stored = server.Files();
        stored.erase(L"other.txt");
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(Count("PUT /dav/r.txt 412"), 1u);
    }
}

TEST_F(WebDavJobTest, AFileInTheWayOfAFolderFailsTheAttempt)
{
    server.Put(L"A", "a file");
    CJobRun outcome = UploadToApache(files.Write(L"A\\a.txt", "a"), L"A");
    EXPECT_EQ(outcome.result.code, JOB_ERROR);
    EXPECT_EQ(outcome.stage, STAGE_FOLDERS);
    EXPECT_EQ(outcome.result.message, L"A file on the server has the folder's name") << Logged();
    EXPECT_EQ(server.Files(), (std::map<std::wstring, std::string>{{L"A", "a file"}}));
}

TEST_F(WebDavJobTest, AConnectionTheServerClosedWhileIdleCostsNoAttempt)
{
    CFolderCache cache;
    ASSERT_EQ(UploadToApache(files.Write(L"first.txt", "1"), L"", &cache).result.code, JOB_DONE);
    Sleep(6000); // Apache closes a kept-alive connection after five idle seconds
    CJobRun second = UploadToApache(files.Write(L"second.txt", "2"), L"", &cache);
    EXPECT_EQ(second.result.code, JOB_DONE) << ToUtf8(second.result.message);
    EXPECT_EQ(server.Files().size(), 2u);
}
