// Drive jobs against the faults that would make a folder or a copy twice, or leave a wrong
// copy under the file's own name: a creation or an upload carried out but answered with a
// failure or not at all, a session that forgets it stored the file, a copy of other bytes.
// Each leaves one folder and one good copy behind.
#include "tests/engine/job_fixture.h"
#include "util/paths.h"
#include "util/text.h"

#include <algorithm>

namespace
{
// The files of the name that are not in the trash.
std::vector<CJson> Live(const std::vector<CJson>& files)
{
    // Stored() lists files in the trash too, so a test that expects one good copy beside a trashed
    // bad one has to drop the trashed entries first.
    std::vector<CJson> live;
    for (const CJson& file : files)
        if (!file["trashed"].AsBool())
            live.push_back(file);
    return live;
}

// "METHOD path" of the log's requests from the position on.
std::vector<std::string> RequestsFrom(const std::vector<std::string>& requests, size_t from)
{
    // The position must not exceed the number of requests. It comes from a Requests().size() taken
    // earlier, and the log has to stay uncleared in between.
    return std::vector<std::string>(requests.begin() + static_cast<long>(from), requests.end());
}
} // namespace

TEST_F(DriveJobTest, AFolderWhoseCreationWasAnsweredWithAFailureIsMadeOnce)
{
    std::wstring path = files.Write(L"rep\\sub\\x.txt", "x");
    // The creation of sub, carried out.
    auto creation = [](const char* effect, CJson value, int count) {
        // The anchored path matches the creation of a folder but not an upload, whose path starts
        // with /upload. The effect names the kind of fault, so one helper serves both the 503 and
        // the lost answer.
        return CJson::Object{{"method", "POST"}, {"path", "^/drive/v3/files\\?"}, {effect, value}, {"count", count}};
    };
    struct Case
    {
        const char* what;
        CJson fault;
        // JOB_DONE means the first job recovers by itself. With JOB_ERROR the loop below runs a
        // second job, which has to find the folder the first one left.
        int firstCode;
    } cases[] = {
        {"answered 503 once: the repeat meets the folder its first try made", creation("statusAfterServing", 503, 1),
         JOB_DONE},
        {"every repeat answered 503: the retry lists the folder", creation("statusAfterServing", 503, 6), JOB_ERROR},
        {"no answer at all: the retry lists the folder", creation("noReply", true, 1), JOB_ERROR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A sub left from the case before would be found at once, and its creation, which the
        // fault waits for, would never be requested.
        emulator.Reset();
        std::string rep = Add(L"rep", "root");
        emulator.AddFault(c.fault);
        // Both tries of a case share this cache, as the jobs of one run do. It is new for each
        // case because ids from before the reset no longer name anything.
        CFolderCache cache;
        CJobRun outcome = Upload(path, L"rep\\sub", false, &cache);
        EXPECT_EQ(outcome.result.code, c.firstCode) << ToUtf8(outcome.result.message);
        if (outcome.result.code != JOB_DONE)
        {
            EXPECT_EQ(outcome.stage, STAGE_FOLDERS);
            EXPECT_TRUE(outcome.folderId.empty()) << "a folder id is only ever that of the whole path";
            outcome = Upload(path, L"rep\\sub", false, &cache);
        }
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
        // A creation repeated without looking for the folder first would leave two here. The
        // parent checks then show that sub hangs under the existing rep and that the file went
        // into that same sub.
        std::vector<CJson> subs = Stored(L"sub");
        ASSERT_EQ(subs.size(), 1u);
        EXPECT_EQ(subs[0]["parents"][0].AsString(), rep);
        std::vector<CJson> stored = Stored(L"x.txt");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["parents"][0].AsString(), subs[0]["id"].AsString());
    }
}

TEST_F(DriveJobTest, OfFoldersOfOneNameTheFirstCreatedIsTheOneWhateverOrderTheServiceListsIn)
{
    // With the newest listed first, twin comes before Twin, so a job that took the first entry of
    // the listing would choose the wrong folder. The two names differ only in case and count as
    // one name.
    emulator.Post("/drive/config", CJson::Object{{"listOrder", "newest"}});
    std::string first = Add(L"Twin", "root");
    Add(L"twin", "root");
    CJobRun outcome = Upload(files.Write(L"Twin\\a.txt", "a"), L"Twin");
    // Put back before the first assertion, since a failed ASSERT leaves the test at once and the
    // emulator would go on listing the newest first.
    emulator.Post("/drive/config", CJson::Object{{"listOrder", "creation"}});
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    EXPECT_EQ(Narrow(outcome.folderId), first);
    EXPECT_EQ(Stored(L"a.txt")[0]["parents"][0].AsString(), first);
}

TEST_F(DriveJobTest, AShortcutToAFolderNamedLikeAPathComponentIsFollowed)
{
    // The targets lie below Elsewhere, not in the top folder, so a path component can reach them
    // only through a shortcut.
    std::string elsewhere = Add(L"Elsewhere", "root");
    std::string real = Add(L"Real", elsewhere);
    std::string gone = Add(L"Gone", elsewhere);
    emulator.Post("/drive/files/change", CJson::Object{{"id", gone}, {"trashed", true}});
    std::string document = Add(L"Doc", elsewhere, L"application/pdf", "pdf");
    std::string both = Add(L"Both", "root");
    auto shortcut = [&](const wchar_t* name, const std::string& target) {
        emulator.Post("/drive/files", CJson::Object{{"account", ToUtf8(EMULATOR_ACCOUNT)},
                                                    {"name", ToUtf8(name)},
                                                    {"parent", "root"},
                                                    {"shortcutTarget", target}});
    };
    shortcut(L"Work", real);
    shortcut(L"Old", gone);
    shortcut(L"Paper", document);
    shortcut(L"both", real);
    struct Case
    {
        const wchar_t* component;
        // Work is asked for as "work" and both stands beside the folder Both, so the cases also
        // cover names that differ only in case.
        std::string folder; // where the file goes; empty: a folder made for it
    } cases[] = {
        {L"work", real},
        {L"Old", ""},    // its folder is in the trash
        {L"Paper", ""},  // it stands for a file
        {L"Both", both}, // a folder of the name comes before a shortcut
    };
    // Stored files name their parent by its real id, not by the alias "root", so the id is needed
    // for the comparison below.
    std::string root = emulator.Get("/drive/state?account=tester%40example.com")["root"].AsString();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8(c.component));
        std::wstring name = std::wstring(c.component) + L".txt";
        CJobRun outcome = Upload(files.Write(std::wstring(c.component) + L"\\" + name, "s"), c.component);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
        // The type check keeps the shortcuts themselves out of this list, though they bear the
        // same names in the same place.
        std::vector<std::string> atTop; // folders of the name in the top folder
        CJson stored = DriveFiles(emulator);
        for (const CJson& file : stored.AsArray())
            if (file["mimeType"].AsWide() == FOLDER_TYPE && file["parents"][0].AsString() == root &&
                EqualsNoCase(file["name"].AsWide(), c.component))
                atTop.push_back(file["id"].AsString());
        // For Old and Paper the id can't be known beforehand: exactly one folder must have
        // appeared at the top, and its id becomes the expected parent. For work there must be
        // none, and for Both just the one added above.
        std::string expected = c.folder;
        if (expected.empty())
        {
            ASSERT_EQ(atTop.size(), 1u);
            expected = atTop[0];
        }
        else
        {
            EXPECT_EQ(atTop.size(), c.folder == both ? 1u : 0u) << "no folder made beside the shortcut";
        }
        EXPECT_EQ(Stored(name)[0]["parents"][0].AsString(), expected);
    }
}

TEST_F(DriveJobTest, ASessionGoneAfterItStoredTheFileLeadsToThatCopyNotToAnotherUpload)
{
    struct Case
    {
        const char* what;
        const wchar_t* name;
        bool convert;
        const char* fault; // of the session's chunk
        // How many upload sessions the job opens: 1 when it finds the copy the lost session
        // stored, 2 when nothing was stored and it has to start over.
        size_t sessions;
    } cases[] = {
        {"stored, then gone", L"kept.bin", false, "sessionGoneAfterStoring", 1},
        {"converted, stored, then gone", L"kept.txt", true, "sessionGoneAfterStoring", 1},
        {"gone before it stored anything", L"lost.bin", false, "sessionExpired", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Only the log is cleared, so that Count sees this case's requests alone. The stored files
        // may stay, as each case has a name of its own.
        emulator.ClearLog();
        emulator.AddFault(CJson::Object{{"method", "PUT"}, {c.fault, true}});
        CJobRun outcome = Upload(files.Write(c.name, TestBytes(SESSION_FILE_SIZE, 6)), L"", c.convert);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
        EXPECT_EQ(outcome.stage, STAGE_UPLOADING);
        // The count includes the trash, so a second copy that was made and then thrown away would
        // fail here too.
        EXPECT_EQ(Stored(c.name).size(), 1u);
        EXPECT_EQ(Count("POST /upload/drive/v3/files"), c.sessions);
    }
}

TEST_F(DriveJobTest, AnUploadWhoseRetryTakesUpItsSessionSendsOnlyWhatTheServiceLacks)
{
    std::string bytes = TestBytes(20 << 20, 8);
    std::wstring path = files.Write(L"Big\\big.bin", bytes);
    // The first chunk is cut after 3 MiB and a bit, and the answers of the status queries
    // after it are lost until the upload's repeats are used up.
    emulator.AddFault(CJson::Object{{"method", "PUT"}, {"closeAfterBodyBytes", (3 << 20) + 1000}});
    // The cut request is the first PUT; these five faults take the PUTs after it, which ask for
    // the session's status. With all of them unanswered the job gives up and leaves the session
    // half filled.
    emulator.AddFault(CJson::Object{{"method", "PUT"}, {"noReply", true}, {"count", 5}});
    CFolderCache cache;
    CJobRun outcome = Upload(path, L"Big", false, &cache);
    ASSERT_EQ(outcome.result.code, JOB_ERROR) << ToUtf8(outcome.result.message);
    // The position serves both Requests() and the emulator's log below, which is why the log is
    // not cleared between the two jobs.
    size_t before = Requests().size();
    outcome = Upload(path, L"Big", false, &cache);
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);

    std::vector<std::string> retry = RequestsFrom(Requests(), before);
    // rfind with position 0 tests whether the request starts with the text. Opening a session is a
    // POST, so none may appear in the retry.
    EXPECT_EQ(
        std::count_if(retry.begin(), retry.end(), [](const std::string& r) { return r.rfind("POST /upload", 0) == 0; }),
        0)
        << "no second session";
    std::vector<std::string> ranges;
    CJson log = emulator.Log();
    for (size_t i = before; i < log.Size(); ++i)
        if (log[i]["method"].AsString() == "PUT")
            ranges.push_back(log[i]["headers"]["Content-Range"].AsString());
    ASSERT_GE(ranges.size(), 2u);
    // A range of "*" carries no bytes and asks how much the session holds. The cut came after
    // 3146728 bytes, but the service kept only the whole 3 MiB, 3145728, so the next chunk starts
    // there and sends the odd 1000 bytes again. It is 8 MiB long: 3145728 + 8388608 - 1 =
    // 11534335, the end being inclusive.
    EXPECT_EQ(ranges[0], "bytes */20971520");
    EXPECT_EQ(ranges[1], "bytes 3145728-11534335/20971520");
    std::vector<CJson> stored = Stored(L"big.bin");
    ASSERT_EQ(stored.size(), 1u);
    // The sum over the whole file shows that the two jobs' parts meet without a gap or an overlap.
    EXPECT_EQ(stored[0]["md5"].AsString(), Md5Hex(bytes));
}

TEST_F(DriveJobTest, ACopyOfOtherBytesGoesToTheTrashAndTheRetryStoresTheFileUnderItsName)
{
    struct Case
    {
        const char* what;
        bool trashRefused;
        const wchar_t* message;
        // Empty when the retry can use the file's own name. If the bad copy could not be moved
        // away, it still holds x.bin, and the retry takes the next number, x_1.bin.
        const wchar_t* retryTitle;
    } cases[] = {
        {"moved to the trash", false, L"The service stored different bytes", L""},
        {"the trash refused", true, L"The service stored different bytes, and its copy could not be moved to the trash",
         L"x_1.bin"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        emulator.Reset();
        std::string bytes = TestBytes(1000, 3);
        std::wstring path = files.Write(L"Bad\\x.bin", bytes);
        emulator.AddFault(CJson::Object{{"path", "uploadType=multipart"}, {"storeDifferentBytes", true}});
        // The pattern needs an id after files/, so it refuses the request that moves the one copy
        // to the trash, while listings and uploads pass.
        if (c.trashRefused)
            emulator.AddFault(CJson::Object{{"path", "^/drive/v3/files/[^/?]+\\?fields="},
                                            {"status", 403},
                                            {"reason", "insufficientFilePermissions"}});
        CFolderCache cache;
        CJobRun outcome = Upload(path, L"Bad", false, &cache);
        EXPECT_EQ(outcome.result.code, JOB_ERROR);
        EXPECT_EQ(outcome.result.message, c.message);
        std::vector<CJson> bad = Stored(L"x.bin");
        ASSERT_EQ(bad.size(), 1u);
        EXPECT_EQ(bad[0]["trashed"].AsBool(), !c.trashRefused);
        // Makes sure the fault took effect; with the right bytes stored, the rest of the case
        // would prove nothing.
        EXPECT_NE(bad[0]["md5"].AsString(), Md5Hex(bytes));

        outcome = Upload(path, L"Bad", false, &cache);
        ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
        EXPECT_EQ(outcome.stage, STAGE_UPLOADING);
        EXPECT_EQ(outcome.title, c.retryTitle);
        // Once the bad copy is in the trash, x.bin is stored twice, and Live leaves the good one.
        // Otherwise the good copy is looked up by its numbered title.
        std::vector<CJson> good = Live(Stored(outcome.title.empty() ? L"x.bin" : outcome.title));
        ASSERT_EQ(good.size(), 1u);
        EXPECT_EQ(good[0]["md5"].AsString(), Md5Hex(bytes));
    }
}
