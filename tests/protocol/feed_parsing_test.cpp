#include "protocol/documents_list/feeds.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace
{
// Leaves the feed element open, so a page must end with its own closing tag. The gd prefix is
// declared here because ContentsEntry uses it, and without the declaration those entries would not
// be well-formed.
const std::string FEED_OPEN = "<?xml version='1.0' encoding='UTF-8'?>"
                              "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>";
const std::string PARENT_REL = "http://schemas.google.com/docs/2007#parent";

// An empty title or parentHref leaves the whole element out instead of writing an empty one, which
// is how the tests get untitled and top-level folders. Nothing is escaped, so the arguments must
// already be valid XML text.
std::string FolderEntry(const std::string& idText, const std::string& title, const std::string& parentHref)
{
    std::string entry = "<entry><id>" + idText + "</id>";
    if (!title.empty())
        entry += "<title>" + title + "</title>";
    if (!parentHref.empty())
        entry += "<link rel='" + PARENT_REL + "' href='" + parentHref + "'/>";
    return entry + "</entry>";
}

// resourceId is written as given, normally as kind, colon and id. The same text ends the src
// address, so "file:abc" yields a src ending in "/download/file:abc".
std::string ContentsEntry(const std::string& resourceId, const std::string& title, const std::string& parentHref)
{
    std::string entry = "<entry><gd:resourceId>" + resourceId + "</gd:resourceId>";
    if (!title.empty())
        entry += "<title>" + title + "</title>";
    entry += "<content type='application/msword' src='https://docs.google.com/download/" + resourceId + "'/>";
    if (!parentHref.empty())
        entry += "<link rel='" + PARENT_REL + "' href='" + parentHref + "'/>";
    return entry + "</entry>";
}

// ID is the form of an entry's own id and LINK the form of a parent link. Both end where the bare
// folder id starts, so ID + "top1" and LINK + "top1" name the same folder.
const std::string ID = "https://docs.google.com/feeds/id/folder%3A";
const std::string LINK = "https://docs.google.com/feeds/default/private/full/folder%3A";
const std::wstring DOCS_HOST = L"docs.google.com";
} // namespace

// The text is summed as 32-bit words of two UTF-16 units, the first unit in the low half. "AB" is
// 0x41 + 0x42 * 65536 = 4325441, and a third unit "C" is left over and adds 67, giving 4325508.
TEST(IdChecksum, WordsThenOddBytes)
{
    EXPECT_EQ(IdChecksum(L""), 0u);
    EXPECT_EQ(IdChecksum(L"A"), 65u);
    EXPECT_EQ(IdChecksum(L"AB"), 4325441u);
    EXPECT_EQ(IdChecksum(L"ABC"), 4325508u);
    // A left-over unit is added byte by byte, not as one 16-bit number: 0x0141 gives 0x41 + 0x01 =
    // 0x42. Letters below 256 cannot show the difference, as their high byte is zero.
    EXPECT_EQ(IdChecksum(L"\u0141"), 0x41u + 0x01u); // both bytes of the odd unit
}

TEST(FolderFeed, RecordsFromEntries)
{
    // Four entries go in and three records come out. The feed's own title, the comment and the
    // next link sit beside the entries and must neither be counted nor disturb them.
    std::string page = FEED_OPEN + "<title>Folders</title>" +
                       FolderEntry(ID + "top1", "Docs", "") +
                       FolderEntry(ID + "child", "Work", LINK + "top1") +
                       FolderEntry(ID, "prefix only", "") +            // counted, no record
                       FolderEntry(ID + "untitled", "", "") +          // record with empty title
                       "<!-- a comment between entries -->" +
                       "<link rel='next' href='https://docs.google.com/next?page=2'/>" + "</feed>";
    std::vector<CFolderRecord> records;
    // Starts at a value no count can have, so the check below proves that the parser wrote it.
    int entryCount = -1;
    std::wstring nextLink;
    ASSERT_TRUE(ParseFolderFeed(page, DOCS_HOST, records, entryCount, nextLink));
    EXPECT_EQ(entryCount, 4);
    EXPECT_EQ(nextLink, L"https://docs.google.com/next?page=2");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, L"top1");
    EXPECT_EQ(records[0].idHash, IdChecksum(L"top1"));
    EXPECT_TRUE(records[0].parentId.empty());
    // Zero is also the checksum of the empty string, so the hash of a missing parent agrees with
    // its empty parentId.
    EXPECT_EQ(records[0].parentHash, 0u);
    EXPECT_EQ(records[1].title, L"Work");
    EXPECT_EQ(records[1].parentId, L"top1");
    EXPECT_EQ(records[1].parentHash, IdChecksum(L"top1"));
    EXPECT_FALSE(records[1].used);
    EXPECT_EQ(records[2].id, L"untitled");
    EXPECT_TRUE(records[2].title.empty());
}

TEST(FolderFeed, ARecordForEachParentLinkThatCanBeRead)
{
    // A folder with two readable parents gives two records with the same id, one for each parent.
    // The second link is put in just before the entry's closing tag, since FolderEntry writes at
    // most one.
    std::string twoParents = FolderEntry(ID + "both", "Both", LINK + "A");
    twoParents.insert(twoParents.rfind("</entry>"), "<link rel='" + PARENT_REL + "' href='" + LINK + "B'/>");
    std::string halfRead = FolderEntry(ID + "half", "Half", "https://short");
    halfRead.insert(halfRead.rfind("</entry>"), "<link rel='" + PARENT_REL + "' href='" + LINK + "C'/>");
    std::string page =
        FEED_OPEN + twoParents + FolderEntry(ID + "lost", "Lost", "https://short") + halfRead + "</feed>";
    std::vector<CFolderRecord> records;
    int entryCount = 0;
    std::wstring nextLink;
    ASSERT_TRUE(ParseFolderFeed(page, DOCS_HOST, records, entryCount, nextLink));
    EXPECT_EQ(entryCount, 3);
    // The folder whose only link cannot be read is not taken for a top-level one.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, L"both");
    EXPECT_EQ(records[0].parentId, L"A");
    EXPECT_EQ(records[1].id, L"both");
    EXPECT_EQ(records[1].parentId, L"B");
    EXPECT_EQ(records[1].parentHash, IdChecksum(L"B"));
    EXPECT_EQ(records[2].id, L"half");
    EXPECT_EQ(records[2].parentId, L"C");
}

TEST(FolderFeed, NotAFeed)
{
    // Well-formed XML is not enough. The third reply uses the Atom namespace but with prefixed
    // names, and the last has a feed root behind a document type declaration; both are refused.
    // The second is cut off before its tags close.
    const std::string replies[] = {
        "",
        "<feed><entry>",
        "<atom:feed xmlns:atom='http://www.w3.org/2005/Atom'><atom:entry/></atom:feed>",
        "<html><body>oops</body></html>",
        "<!DOCTYPE feed [<!ENTITY a 'b'>]><feed/>",
    };
    for (const std::string& reply : replies)
    {
        std::vector<CFolderRecord> records;
        int entryCount = 0;
        std::wstring nextLink;
        EXPECT_FALSE(ParseFolderFeed(reply, DOCS_HOST, records, entryCount, nextLink)) << reply;
        EXPECT_TRUE(records.empty());
    }
}

TEST(ContentsFeed, KindsResourceIdsAndParents)
{
    // Eight entries, three kept. An entry needs a colon with an id after it, a title, a kind other
    // than folder, and a parent link to the folder asked for. The kind itself may be empty:
    // ":noKind" splits into "" and "noKind".
    std::string page = FEED_OPEN +
                       ContentsEntry("file:abc", "report.doc", LINK + "F") +      // listed
                       ContentsEntry(":noKind", "nokind.doc", LINK + "F") +      // listed, empty kind
                       ContentsEntry("file:", "empty-id.doc", LINK + "F") +      // dropped: no resource id
                       ContentsEntry("nocolon", "nocolon.doc", LINK + "F") +     // dropped
                       ContentsEntry("pdf:p1", "", LINK + "F") +                 // dropped: no title
                       ContentsEntry("folder:sub", "Sub", LINK + "F") +          // dropped: a folder
                       ContentsEntry("file:other", "other.doc", LINK + "G") +    // dropped: elsewhere
                       ContentsEntry("pdf:two", "two.pdf", LINK + "F") +         // two parents: either counts
                       "</feed>";
    // Add a second parent link, to another folder, to the last entry.
    page.insert(page.rfind("</entry>"), "<link rel='" + PARENT_REL + "' href='" + LINK + "G'/>");

    std::vector<CFeedEntry> entries;
    int entryCount = 0;
    // Holds old text so that the test can tell a cleared link from an untouched one. A caller that
    // loops until the link is empty would otherwise fetch the same page again.
    std::wstring nextLink = L"stale";
    ASSERT_TRUE(ParseContentsFeed(page, DOCS_HOST, L"F", entries, entryCount, nextLink));
    EXPECT_EQ(entryCount, 8);
    EXPECT_TRUE(nextLink.empty());
    // Kept entries stay in feed order, so index 2 is the last entry of the page, whose second
    // parent G does not cancel its match on F.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, L"file");
    EXPECT_EQ(entries[0].resourceId, L"abc");
    EXPECT_EQ(entries[0].title, L"report.doc");
    EXPECT_EQ(entries[0].contentType, L"application/msword");
    EXPECT_EQ(entries[0].contentSrc, L"https://docs.google.com/download/file:abc");
    EXPECT_EQ(entries[1].kind, L"");
    EXPECT_EQ(entries[1].resourceId, L"noKind");
    EXPECT_EQ(entries[2].title, L"two.pdf");
}

TEST(ContentsFeed, TopLevelListsOnlyEntriesWithoutParent)
{
    // An empty folder id asks for entries with no parent link at all. The third entry points to a
    // folder that is not in the feed, and it is still left out: a parent link counts even when its
    // target is unknown.
    std::string page = FEED_OPEN + ContentsEntry("file:top", "top.doc", "") +
                       ContentsEntry("file:inside", "inside.doc", LINK + "F") +
                       ContentsEntry("file:orphan", "orphan.doc", LINK + "missing") + "</feed>";
    std::vector<CFeedEntry> entries;
    int entryCount = 0;
    std::wstring nextLink;
    ASSERT_TRUE(ParseContentsFeed(page, DOCS_HOST, L"", entries, entryCount, nextLink));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, L"top.doc");
}

TEST(FeedPrefixes, BelongWithTheConfiguredDocumentsHost)
{
    struct Case
    {
        const wchar_t* docsHost;
        size_t idPrefix;
    } cases[] = {{L"docs.google.com", 42}, {L"localhost:8443", 41}, {L"documents.example.org:443", 52}};
    for (const Case& c : cases)
    {
        // Narrows one character at a time, which is right only because these host names are plain
        // ASCII.
        std::string host = std::string(c.docsHost, c.docsHost + wcslen(c.docsHost));
        std::string idPrefix = "https://" + host + "/feeds/id/folder%3A";
        std::string linkPrefix = "https://" + host + "/feeds/default/private/full/folder%3A";
        ASSERT_EQ(idPrefix.size(), c.idPrefix);
        // The middle entry drops the prefix's last character and adds "Y", so it is as long as the
        // prefix without matching it. It is counted but gives no record, so three entries leave
        // two records.
        std::string page = FEED_OPEN + FolderEntry(idPrefix + "X1", "A", "") +
                           FolderEntry(idPrefix.substr(0, c.idPrefix - 1) + "Y", "exactly the prefix length", "") +
                           FolderEntry(idPrefix + "X2", "B", linkPrefix + "X1") + "</feed>";
        std::vector<CFolderRecord> records;
        int entryCount = 0;
        std::wstring nextLink;
        ASSERT_TRUE(ParseFolderFeed(page, c.docsHost, records, entryCount, nextLink));
        EXPECT_EQ(entryCount, 3) << c.docsHost;
        ASSERT_EQ(records.size(), 2u) << c.docsHost;
        EXPECT_EQ(records[0].id, L"X1");
        EXPECT_EQ(records[1].parentId, L"X1");
    }
}
