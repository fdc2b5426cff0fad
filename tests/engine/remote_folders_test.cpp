/*
 * Resolves folder paths such as `docs\Work` against the emulator's account and checks the id that
 * comes back, whether a folder was created, and what the account holds afterwards. Resolve passes
 * a cleared result and an empty tree each time, so a second call in a test learns the folders from
 * the service again. The outputs `folderId` and `created` live in the fixture and keep their
 * values between calls. The body of a new folder's entry is checked separately, without any
 * request.
 */
#include "engine/remote_folders.h"
#include "tests/engine/job_fixture.h"

namespace
{
class RemoteFoldersTest : public UploadJobTest
{
protected:
    // Clearing the result first keeps a failure of an earlier call from showing up in a later one.
    bool Resolve(const std::wstring& path)
    {
        docs.result = CJobResult();
        CFolderTree tree;
        return ResolveRemoteFolder(docs, token, path, tree, folderId, created);
    }
    // Reads the emulator's own state and not the job's view, so duplicates and leftovers show up
    // too. The titles come in the order the emulator holds them.
    std::vector<std::wstring> FolderTitles()
    {
        std::vector<std::wstring> titles;
        CJson state = emulator.State(EMULATOR_ACCOUNT);
        for (const CJson& folder : state["folders"].AsArray())
            titles.push_back(folder["title"].AsWide());
        return titles;
    }

    CDocumentsJob docs{endpoints};
    // A marker no server id equals: a test can tell an output left alone from one set to empty.
    std::wstring folderId = L"unchanged";
    // Starts as true so that a call which creates nothing must actively set it to false.
    bool created = true;
};
} // namespace

TEST_F(RemoteFoldersTest, TheTopLevelNeedsNoRequest)
{
    ASSERT_TRUE(Resolve(L""));
    EXPECT_EQ(folderId, L"");
    EXPECT_FALSE(created);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(RemoteFoldersTest, OnlyMissingFoldersAreCreated)
{
    // This local id hides the fixture's job of the same name; Resolve still uses the member.
    std::wstring docs = Folder(L"Docs");
    ASSERT_TRUE(Resolve(L"docs\\Work"));
    EXPECT_TRUE(created);
    CJson state = emulator.State(EMULATOR_ACCOUNT);
    ASSERT_EQ(state["folders"].Size(), 2u);
    EXPECT_EQ(state["folders"][1]["title"].AsString(), "Work");
    EXPECT_EQ(state["folders"][1]["parents"][0].AsString(), Narrow(docs));
    EXPECT_EQ(folderId, state["folders"][1]["id"].AsWide());

    std::wstring work = folderId;
    // Empty parts from leading, doubled and trailing backslashes are skipped and letter case is
    // ignored, so this is the same path as `docs\Work`.
    ASSERT_TRUE(Resolve(L"\\Docs\\\\WORK\\"));
    EXPECT_FALSE(created);
    EXPECT_EQ(folderId, work);
}

TEST_F(RemoteFoldersTest, EqualSiblingTitlesResolveToTheFirstInTheFeed)
{
    std::wstring first = Folder(L"Docs");
    Folder(L"DOCS");
    ASSERT_TRUE(Resolve(L"docs"));
    EXPECT_EQ(folderId, first);
    EXPECT_FALSE(created);
}

TEST_F(RemoteFoldersTest, AFolderWhoseParentIsMissingIsNotInTheTree)
{
    // No folder has the id "gone"; allowMissingParent is what lets the emulator take such an
    // entry.
    emulator.Post("/folders", CJson::Object{{"account", CJson(std::wstring(EMULATOR_ACCOUNT))},
                                            {"title", "Lost"},
                                            {"parent", "gone"},
                                            {"allowMissingParent", true}});
    ASSERT_TRUE(Resolve(L"Lost"));
    EXPECT_TRUE(created);
    // The stray folder stays as it was and a second "Lost" stands beside it.
    EXPECT_EQ(FolderTitles(), std::vector<std::wstring>({L"Lost", L"Lost"}));
}

TEST_F(RemoteFoldersTest, AFolderInTwoFoldersIsFoundInEach)
{
    std::string a = emulator.CreateFolder(EMULATOR_ACCOUNT, L"A", "");
    std::string b = emulator.CreateFolder(EMULATOR_ACCOUNT, L"B", "");
    std::string shared = emulator
                             .Post("/folders", CJson::Object{{"account", CJson(std::wstring(EMULATOR_ACCOUNT))},
                                                             {"title", "Shared"},
                                                             {"parents", CJson::Array{a, b}}})["id"]
                             .AsString();
    for (const wchar_t* path : {L"A\\Shared", L"B\\Shared"})
    {
        ASSERT_TRUE(Resolve(path));
        EXPECT_FALSE(created) << Narrow(path);
        EXPECT_EQ(Narrow(folderId), shared) << Narrow(path);
    }
    // Three titles and no fourth: neither path led to another "Shared" being made.
    EXPECT_EQ(FolderTitles(), std::vector<std::wstring>({L"A", L"B", L"Shared"}));
}

TEST_F(RemoteFoldersTest, AFailedChainLeavesWhatWasCreatedAndTheRetryGoesOn)
{
    // The first folder is created at the top level; the second, inside it, is refused.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "full/folder%3A"}, {"status", 500}});
    // The fault's path fits only a POST into a folder, so creating A passes and creating B fails.
    // C is never reached.
    EXPECT_FALSE(Resolve(L"A\\B\\C"));
    EXPECT_EQ(docs.result.code, JOB_ERROR);
    EXPECT_EQ(folderId, L"unchanged");
    EXPECT_EQ(FolderTitles(), std::vector<std::wstring>({L"A"}));

    emulator.ClearLog();
    ASSERT_TRUE(Resolve(L"A\\B\\C"));
    // One new folder is enough: A is found this time, B and C are made.
    EXPECT_TRUE(created);
    EXPECT_EQ(FolderTitles(), std::vector<std::wstring>({L"A", L"B", L"C"}));
    CJson state = emulator.State(EMULATOR_ACCOUNT);
    EXPECT_EQ(state["folders"][2]["parents"][0].AsString(), state["folders"][1]["id"].AsString());
    EXPECT_EQ(folderId, state["folders"][2]["id"].AsWide());
}

TEST_F(RemoteFoldersTest, CreatedFolderRepliesWithoutAUsableId)
{
    // The closing $ limits the fault to a creation at the top level, whose path ends there.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"malformedXml", true}});
    EXPECT_FALSE(Resolve(L"X"));
    EXPECT_EQ(docs.result.code, JOB_ERROR);
    EXPECT_EQ(docs.result.message, L"Error parsing server reply");

    // A success status alone is not enough: without a usable id the call fails, and the message
    // can only name the status.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"status", 200}, {"errorsDocument", false}});
    EXPECT_FALSE(Resolve(L"Y"));
    EXPECT_EQ(docs.result.message, L"HTTP 200");
}

TEST_F(RemoteFoldersTest, TheFolderEntryBody)
{
    std::string body = BuildFolderEntry(L"R\u00e9sum\u00e9s & <drafts>");
    EXPECT_EQ(body.rfind("<?xml version='1.0' encoding='UTF-8'?><entry xmlns=\"http://www.w3.org/2005/Atom\">", 0), 0u)
        << body;
    EXPECT_NE(body.find("<category scheme=\"http://schemas.google.com/g/2005#kind\" "
                        "term=\"http://schemas.google.com/docs/2007#folder\"/>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("<title>R\xC3\xA9sum\xC3\xA9s &amp; &lt;drafts&gt;</title>"), std::string::npos) << body;
    // find returns npos, the largest value, for absent text, so this order means something only
    // together with the two checks above.
    EXPECT_LT(body.find("<category"), body.find("<title>"));
}
