#include "engine/remote_path.h"

#include <gtest/gtest.h>

TEST(RemoteFolderPath, MirrorFoldersBaseLengthAndRootUpload)
{
    struct Case
    {
        const wchar_t* path;
        int baseLength;
        bool enableMirrors;
        std::vector<std::wstring> mirrors;
        bool rootUpload;
        const wchar_t* expected;
    } cases[] = {
        {L"D:\\Work\\Plans\\a.doc", 0, true, {L"D:\\Work"}, false, L"Work\\Plans"},
        {L"C:\\a.doc", 0, true, {L"C:"}, false, L"C:"},
        {L"C:\\x\\y\\a.doc", 0, true, {L"c:"}, false, L"C:\\x\\y"},
        {L"E:\\Photos\\2010\\x\\b.jpg", 10, true, {L"D:\\Work"}, false, L"2010\\x"},
        {L"E:\\Photos\\c.jpg", 10, true, {}, false, L""},
        {L"E:\\Photos\\2010\\x\\b.jpg", 10, true, {}, true, L""},
        // the longer of two nested mirror folders wins
        {L"D:\\Work\\Plans\\v1\\a.doc", 0, true, {L"D:\\Work", L"D:\\Work\\Plans"}, false, L"Plans\\v1"},
        {L"D:\\Work\\Plans\\v1\\a.doc", 0, true, {L"D:\\Work\\Plans", L"D:\\Work"}, false, L"Plans\\v1"},
        // of equal length the first in list order wins (both match regardless of case)
        {L"D:\\work\\a\\f.doc", 0, true, {L"D:\\WORK", L"d:\\work"}, false, L"work\\a"},
        // the character after the prefix must be a backslash
        {L"D:\\Work\\a.doc", 3, true, {L"D:\\Wo"}, false, L"Work"},
        // a file directly in the mirror folder
        {L"D:\\Work\\a.doc", 0, true, {L"D:\\Work"}, false, L"Work"},
        // mirror folders switched off: the base length decides
        {L"D:\\Work\\Plans\\a.doc", 8, false, {L"D:\\Work"}, false, L"Plans"},
        {L"D:\\Work\\Plans\\a.doc", 0, false, {L"D:\\Work"}, true, L""},
        // an empty entry and one as long as the path never match
        {L"D:\\W\\a.doc", 5, true, {L"", L"D:\\W\\a.doc"}, false, L""},
        {L"a.doc", 0, true, {}, false, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteFolderPath(c.path, c.baseLength, c.enableMirrors, c.mirrors, c.rootUpload), c.expected)
            << c.path;
}
