// The XML replies of the documents service on mutated real replies: the two feed pages and
// the error reply. Whatever the bytes, the parsers return, and what they return is sound.
#include "protocol/documents_list/failures.h"
#include "protocol/documents_list/feeds.h"
#include "tests/fuzz/fuzz_driver.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "xml/xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{
const char PARENT_LINK[] = "<link rel='http://schemas.google.com/docs/2007#parent' href='"
                           "https://docs.google.com/feeds/default/private/full/folder%3AmPSv9PTaiO2Jkt2XadO2WZ'/>";

CMutationSource<char> ReplySource()
{
    CMutationSource<char> source;
    source.corpus = SeedsNamed("folder-feed");
    for (const char* name : {"contents-feed", "errors"})
        for (const std::string& seed : SeedsNamed(name))
            source.corpus.push_back(seed);
    source.tokens = {
        "<entry>", "</entry>", "<id>https://docs.google.com/feeds/id/folder%3A", "</id>", "<title>", "</title>",
        "<title/>", "<gd:resourceId>", "</gd:resourceId>", "folder:", "file:", ":", "<link rel='next' href='",
        "https://docs.google.com/next'/>", PARENT_LINK, "<content type='a/b' src='https://x/'/>", "<feed>", "</feed>",
        "<atom:feed xmlns:atom='http://www.w3.org/2005/Atom'>", "<errors>", "<error>", "<code>", "</code>",
        "<internalReason>", "</internalReason>", "<![CDATA[", "]]>", "<!--", "-->", "<?pi data?>", "&amp;", "&lt;",
        "&#0;", "&#xD800;", "&#x10FFFF;", "&#65;", "&undefined;", " xmlns='urn:x'", " xmlns:gd='urn:y'",
        " xmlns:dt='urn:schemas-microsoft-com:datatypes' dt:dt='int'", "<!DOCTYPE feed [<!ENTITY e 'x'>]>",
        "<?xml version='1.0' encoding='UTF-16'?>", "\xEF\xBB\xBF", "\xFF\xFE", "\xC0\x80", "\xED\xA0\x80",
        "\xF4\x90\x80\x80", "\xE2\x82", "\xFF", "4294967295", "-1"};
    source.specialUnits = {'\0', '<', '>', '/', '&', ';', '"', '\'', '=', ':', ' ', '\n', '\x80', '\xC3', '\xFF'};
    source.nesting = {{"<entry>", "</entry>"}, {"<a>", "</a>"}, {"<feed>", "</feed>"}, {"<error>", "</error>"}};
    source.maxLength = 200000;
    source.boundary = '>';
    return source;
}

// The feed parsers use the documents host's prefix lengths: those of the service's own host.
const wchar_t DOCS_HOST[] = L"docs.google.com";

class XmlReplyFuzzTest : public testing::Test
{
protected:
    // Runs check on every case; an exception out of a parser fails the case.
    using CCheck = std::function<void(const std::string& reply, CFuzzRandom& random, const CFuzzCaseGuard& guard)>;
    void Run(const char* target, int defaultCases, const CCheck& check)
    {
        CFuzzCaseGuard guard(target);
        int cases = FuzzCaseCount(defaultCases);
        for (int i = 0; i < cases && !HasFailure(); ++i)
        {
            CFuzzRandom random = CaseRandom(target, i);
            std::string reply = random.Pick(source.corpus);
            Mutate(reply, source, random);
            guard.Begin(i, reply.data(), reply.size());
            try
            {
                check(reply, random, guard);
            }
            catch (const msxml_exception& e)
            {
                ADD_FAILURE() << e.what() << " failed, 0x" << std::hex << e.hr << " " << guard.Describe();
            }
            catch (const CXmlOutOfMemory&)
            {
                ADD_FAILURE() << "out of memory " << guard.Describe();
            }
        }
        printf("%s: %d cases, %d accepted", target, cases, accepted);
        printf(records != 0 ? ", %d records\n" : "\n", records);
    }

    CMutationSource<char> source = ReplySource();
    int accepted = 0;
    int records = 0;
};

const wchar_t FOLDER_ID[] = L"mPSv9PTaiO2Jkt2XadO2WZ"; // the parent of the contents seeds
} // namespace

TEST_F(XmlReplyFuzzTest, SeedsAreWhatTheParsersExpect)
{
    for (const std::string& page : SeedsNamed("folder-feed"))
    {
        std::vector<CFolderRecord> found;
        int entryCount = 0;
        std::wstring nextLink;
        EXPECT_TRUE(ParseFolderFeed(page, DOCS_HOST, found, entryCount, nextLink));
        EXPECT_FALSE(found.empty());
    }
    for (const std::string& page : SeedsNamed("contents-feed"))
    {
        std::vector<CFeedEntry> found;
        int entryCount = 0;
        std::wstring nextLink;
        EXPECT_TRUE(ParseContentsFeed(page, DOCS_HOST, FOLDER_ID, found, entryCount, nextLink));
        EXPECT_GT(entryCount, 0);
    }
    for (const std::string& reply : SeedsNamed("errors"))
    {
        std::wstring message, detail;
        EXPECT_TRUE(ParseServiceError(reply, message, detail));
        EXPECT_FALSE(message.empty());
    }
}

// Records are appended after those already there (a folder at most per entry, with a record
// for each of its parents), each with an id and the checksums of its ids; a reply that is no
// feed adds nothing.
TEST_F(XmlReplyFuzzTest, FolderFeedRecordsHaveIds)
{
    Run("ParseFolderFeed", 5000, [this](const std::string& reply, CFuzzRandom&, const CFuzzCaseGuard& guard) {
        CFolderRecord earlier;
        earlier.id = L"earlier";
        std::vector<CFolderRecord> found = {earlier};
        int entryCount = -1;
        std::wstring nextLink = L"unchanged";
        bool result = ParseFolderFeed(reply, DOCS_HOST, found, entryCount, nextLink);
        ASSERT_EQ(found[0].id, L"earlier") << guard.Describe();
        if (!result)
        {
            EXPECT_EQ(found.size(), 1u) << guard.Describe();
            EXPECT_EQ(entryCount, 0) << guard.Describe();
            EXPECT_TRUE(nextLink.empty()) << guard.Describe();
            return;
        }
        ++accepted;
        records += static_cast<int>(found.size()) - 1;
        // A folder in several folders gives consecutive records, one for each parent.
        size_t folders = 0;
        for (size_t r = 1; r < found.size(); ++r)
            folders += r == 1 || found[r].id != found[r - 1].id ? 1 : 0;
        EXPECT_LE(folders, static_cast<size_t>(entryCount)) << guard.Describe();
        for (size_t r = 1; r < found.size(); ++r)
        {
            EXPECT_FALSE(found[r].id.empty()) << guard.Describe();
            EXPECT_FALSE(found[r].used) << guard.Describe();
            EXPECT_EQ(found[r].idHash, IdChecksum(found[r].id)) << guard.Describe();
            EXPECT_EQ(found[r].parentHash, IdChecksum(found[r].parentId)) << guard.Describe();
        }
    });
}

// Listed documents have a resource id and a title, are no folders, and lie in the folder
// asked for (at the top level: have no parent link); a reply that is no feed adds nothing.
TEST_F(XmlReplyFuzzTest, ContentsFeedEntriesAreDocumentsOfTheFolder)
{
    Run("ParseContentsFeed", 5000, [this](const std::string& reply, CFuzzRandom& random, const CFuzzCaseGuard& guard) {
        std::wstring folderId = random.OneIn(2) ? FOLDER_ID : L"";
        std::vector<CFeedEntry> found(1);
        found[0].title = L"earlier";
        int entryCount = -1;
        std::wstring nextLink = L"unchanged";
        bool result = ParseContentsFeed(reply, DOCS_HOST, folderId, found, entryCount, nextLink);
        ASSERT_EQ(found[0].title, L"earlier") << guard.Describe();
        if (!result)
        {
            EXPECT_EQ(found.size(), 1u) << guard.Describe();
            EXPECT_EQ(entryCount, 0) << guard.Describe();
            EXPECT_TRUE(nextLink.empty()) << guard.Describe();
            return;
        }
        ++accepted;
        records += static_cast<int>(found.size()) - 1;
        EXPECT_LE(found.size() - 1, static_cast<size_t>(entryCount)) << guard.Describe();
        for (size_t e = 1; e < found.size(); ++e)
        {
            EXPECT_FALSE(found[e].resourceId.empty()) << guard.Describe();
            EXPECT_FALSE(found[e].title.empty()) << guard.Describe();
            EXPECT_NE(found[e].kind, L"folder") << guard.Describe();
            EXPECT_EQ(found[e].kind.find(L':'), std::wstring::npos) << guard.Describe();
        }
    });
}

// Only a reply whose root is "errors" is an error reply; any other leaves both texts empty.
TEST_F(XmlReplyFuzzTest, ServiceErrorOnlyFromAnErrorsRoot)
{
    Run("ParseServiceError", 5000, [this](const std::string& reply, CFuzzRandom&, const CFuzzCaseGuard& guard) {
        std::wstring message = L"unchanged", detail = L"unchanged";
        if (!ParseServiceError(reply, message, detail))
        {
            EXPECT_TRUE(message.empty() && detail.empty()) << guard.Describe();
            return;
        }
        ++accepted;
        EXPECT_NE(reply.find("<errors"), std::string::npos) << guard.Describe();
    });
}
