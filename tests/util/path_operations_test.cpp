/*
 * Checks the path helpers as functions on text: the tests create no files, and the paths need not
 * exist. Output parameters are filled with stale values first, to show that they are overwritten
 * even when there is nothing to find.
 */
#include "util/paths.h"

#include <gtest/gtest.h>

TEST(PathParts, DirectoryAndFileName)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* directory;
        const wchar_t* fileName;
    } cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a", L"b.txt"},
        {L"C:\\", L"C:", L""},
        {L"C:\\a\\", L"C:\\a", L""},
        {L"b.txt", L"", L"b.txt"},
        {L"C:\\a/b.txt", L"C:", L"a/b.txt"}, // a forward slash is an ordinary character
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
        EXPECT_EQ(FileNameOf(c.path), c.fileName) << c.path;
    }
}

TEST(PathParts, ExtensionAndStripping)
{
    // A dot counts only after the last backslash, so "C:\a.d\b" has no extension. A dot at the
    // very end does count: the extension is found but empty, and stripping removes the dot.
    struct Case
    {
        const wchar_t* path;
        bool found;
        const wchar_t* extension;
        const wchar_t* stripped;
    } cases[] = {
        {L"C:\\a\\b.tar.gz", true, L"gz", L"C:\\a\\b.tar"},
        {L"C:\\a.d\\b", false, L"", L"C:\\a.d\\b"},
        {L"C:\\dir.old\\readme", false, L"", L"C:\\dir.old\\readme"},
        {L"C:\\a\\b.", true, L"", L"C:\\a\\b"},
        {L"C:\\a\\.profile", true, L"profile", L"C:\\a\\"},
        {L"archive.TXT", true, L"TXT", L"archive"},
        {L"notes", false, L"", L"notes"},
    };
    for (const Case& c : cases)
    {
        std::wstring extension = L"stale";
        EXPECT_EQ(ExtensionOf(c.path, extension), c.found) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
        EXPECT_EQ(StripExtension(c.path), c.stripped) << c.path;
    }
}

TEST(SplitPath, DropsEmptyPieces)
{
    std::vector<std::wstring> pieces = {L"stale"};
    EXPECT_EQ(SplitPath(L"", pieces), 0);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(SplitPath(L"a", pieces), 1);
    EXPECT_EQ(pieces, std::vector<std::wstring>({L"a"}));
    // Cut at each backslash this gives "", "a", "", "b", ""; the three empty pieces are dropped
    // and two remain.
    EXPECT_EQ(SplitPath(L"\\a\\\\b\\", pieces), 2);
    EXPECT_EQ(pieces, std::vector<std::wstring>({L"a", L"b"}));
    EXPECT_EQ(SplitPath(L"Docs\\Work\\2010", pieces), 3);
}

TEST(StartsWithNoCase, ComparesOnlyThePrefixLength)
{
    EXPECT_TRUE(StartsWithNoCase(L"C:\\Docs", L"c:\\docs\\x.doc"));
    // The prefix has 7 characters and the text only 6, so a text shorter than the prefix does not
    // match.
    EXPECT_FALSE(StartsWithNoCase(L"C:\\Docs", L"C:\\Doc"));
    EXPECT_TRUE(StartsWithNoCase(L"https://", L"HTTPS://host"));
    EXPECT_TRUE(StartsWithNoCase(L"", L"anything"));
}

TEST(NoCaseKey, EqualForTextsThatCompareEqualWithoutCase)
{
    const wchar_t* texts[] = {L"C:\\Docs\\Report.DOC", L"c:\\docs\\report.doc", L"C:\\R\u00c9SUM\u00c9.txt",
                              L"c:\\r\u00e9sum\u00e9.TXT", L"C:\\\u65e5\u672c\\a", L"C:\\\u65e5\u672c\\A",
                              L"C:\\Docs\\Report.dot", L"C:\\Docs\\Report",  L""};
    // Compares each of the 9 texts with all of them, itself included, which makes 81 pairs. The
    // keys must agree exactly when EqualsNoCase does, so that a lookup by key and a direct
    // comparison never differ.
    for (const wchar_t* a : texts)
        for (const wchar_t* b : texts)
            EXPECT_EQ(NoCaseKey(a) == NoCaseKey(b), EqualsNoCase(a, b)) << a << L" / " << b;
}
