#include "util/folder_walk.h"

#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <vector>

namespace
{
class FolderWalk : public testing::Test
{
protected:
    struct CCollected
    {
        std::vector<std::wstring> paths;
        size_t stopAfter = 0;
    };
    static int Collect(void* context, const std::wstring& path)
    {
        auto* collected = static_cast<CCollected*>(context);
        collected->paths.push_back(path);
        return collected->paths.size() == collected->stopAfter ? 0 : 1;
    }
    std::vector<std::wstring> Walk(const std::wstring& folder, int recurse, size_t stopAfter = 0)
    {
        CCollected collected;
        collected.stopAfter = stopAfter;
        WalkFolder(folder, {Collect, &collected, recurse});
        std::sort(collected.paths.begin(), collected.paths.end());
        return collected.paths;
    }

    CTempTree tree;
    const std::wstring& root = tree.Root();
};
} // namespace

TEST_F(FolderWalk, OneCallbackPerFileWithOrWithoutRecursion)
{
    tree.Write(L"a.txt", "");
    tree.Write(L"s\\b.txt", "");
    EXPECT_EQ(Walk(root, 1), std::vector<std::wstring>({root + L"\\a.txt", root + L"\\s\\b.txt"}));
    EXPECT_EQ(Walk(root, 0), std::vector<std::wstring>({root + L"\\a.txt"}));
}

TEST_F(FolderWalk, HiddenFilesCountAndAZeroResultStopsTheFolder)
{
    tree.Write(L"one.doc", "");
    tree.Write(L"two.doc", "");
    tree.Write(L"hidden.doc", "");
    SetFileAttributesW((root + L"\\hidden.doc").c_str(), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(Walk(root, 1).size(), 3u);
    EXPECT_EQ(Walk(root, 1, 1).size(), 1u);
}

TEST_F(FolderWalk, EmptyAndMissingFoldersMakeNoCallback)
{
    tree.MakeFolder(L"empty");
    EXPECT_TRUE(Walk(root + L"\\empty", 1).empty());
    EXPECT_TRUE(Walk(root + L"\\missing", 1).empty());
}

TEST_F(FolderWalk, ATrailingBackslashStillGetsOneAdded)
{
    tree.Write(L"a.txt", "");
    EXPECT_EQ(Walk(root + L"\\", 1), std::vector<std::wstring>({root + L"\\\\a.txt"}));
}
