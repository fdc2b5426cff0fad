#include "util/folder_walk.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <vector>

namespace
{
class FolderWalk : public testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"paperlift-walk-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(root.c_str(), nullptr);
    }
    void TearDown() override { RemoveTree(root); }

    void MakeFile(const std::wstring& relative)
    {
        HANDLE file = CreateFileW((root + L"\\" + relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    void MakeFolder(const std::wstring& relative) { CreateDirectoryW((root + L"\\" + relative).c_str(), nullptr); }

    static void RemoveTree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE)
        {
            do
            {
                std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                std::wstring path = folder + L"\\" + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(path);
                else
                    DeleteFileW(path.c_str());
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(folder.c_str());
    }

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

    std::wstring root;
};
} // namespace

TEST_F(FolderWalk, OneCallbackPerFileWithOrWithoutRecursion)
{
    MakeFile(L"a.txt");
    MakeFolder(L"s");
    MakeFile(L"s\\b.txt");
    EXPECT_EQ(Walk(root, 1), std::vector<std::wstring>({root + L"\\a.txt", root + L"\\s\\b.txt"}));
    EXPECT_EQ(Walk(root, 0), std::vector<std::wstring>({root + L"\\a.txt"}));
}

TEST_F(FolderWalk, HiddenFilesCountAndAZeroResultStopsTheFolder)
{
    MakeFile(L"one.doc");
    MakeFile(L"two.doc");
    MakeFile(L"hidden.doc");
    SetFileAttributesW((root + L"\\hidden.doc").c_str(), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(Walk(root, 1).size(), 3u);
    EXPECT_EQ(Walk(root, 1, 1).size(), 1u);
}

TEST_F(FolderWalk, EmptyAndMissingFoldersMakeNoCallback)
{
    MakeFolder(L"empty");
    EXPECT_TRUE(Walk(root + L"\\empty", 1).empty());
    EXPECT_TRUE(Walk(root + L"\\missing", 1).empty());
}

TEST_F(FolderWalk, ATrailingBackslashStillGetsOneAdded)
{
    MakeFile(L"a.txt");
    EXPECT_EQ(Walk(root + L"\\", 1), std::vector<std::wstring>({root + L"\\\\a.txt"}));
}
