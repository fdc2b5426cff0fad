#include "util/folder_walk.h"

#include "tests/support/temp_tree.h"
#include "util/scoped.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <vector>

namespace
{
class FolderWalk : public testing::Test
{
protected:
    struct CCollected
    {
        std::vector<std::wstring> paths;
        std::map<std::wstring, long long> sizes;
        size_t stopAfter = 0;
    };
    static int Collect(void* context, const std::wstring& path, long long size)
    {
        auto* collected = static_cast<CCollected*>(context);
        collected->paths.push_back(path);
        collected->sizes[path] = size;
        return collected->paths.size() == collected->stopAfter ? 0 : 1;
    }
    std::vector<std::wstring> Walk(const std::wstring& folder, int recurse, size_t stopAfter = 0)
    {
        return Collected(folder, recurse, stopAfter).paths;
    }
    CCollected Collected(const std::wstring& folder, int recurse, size_t stopAfter = 0)
    {
        CCollected collected;
        collected.stopAfter = stopAfter;
        WalkFolder(folder, {Collect, &collected, recurse});
        std::sort(collected.paths.begin(), collected.paths.end());
        return collected;
    }

    CTempTree tree;
    const std::wstring& root = tree.Root();
};

// Starts a command line. Wine runs a Linux program outside its own processes and hands back
// no handle to wait on: the caller waits for the program's effect.
void Start(std::wstring commandLine)
{
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return;
    if (process.hProcess != nullptr)
        CloseHandle(process.hProcess);
    if (process.hThread != nullptr)
        CloseHandle(process.hThread);
}

// Whether the path's attributes come to have (or lose) the flag within a few seconds.
bool WaitForAttribute(const std::wstring& path, DWORD flag, bool present)
{
    for (int i = 0; i < 250; ++i)
    {
        DWORD attributes = GetFileAttributesW(path.c_str());
        if ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & flag)) == present)
            return true;
        Sleep(20);
    }
    return false;
}

// The Linux path of a Windows path, quoted, as Wine gives it; empty elsewhere.
std::wstring QuotedUnixPath(const std::wstring& path)
{
    using CConvert = char*(CDECL*)(const wchar_t*);
    FARPROC address = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (address == nullptr)
        return std::wstring();
    char* unixPath = reinterpret_cast<CConvert>(reinterpret_cast<void*>(address))(path.c_str());
    if (unixPath == nullptr)
        return std::wstring();
    std::wstring quoted = std::wstring(L"\"") + ToWide(unixPath, -1, CP_UTF8).c_str() + L"\"";
    HeapFree(GetProcessHeap(), 0, unixPath);
    return quoted;
}

// A symbolic link to target. Wine, where these tests run, accepts CreateSymbolicLinkW but
// makes nothing; it shows a Linux symbolic link to a folder as a folder with
// FILE_ATTRIBUTE_REPARSE_POINT, as Windows shows a junction or a link, and it runs Linux
// programs: so there the link is made by ln.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target)
{
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        Start(L"/bin/ln -s " + QuotedUnixPath(target) + L" " + QuotedUnixPath(link));
    return WaitForAttribute(link, FILE_ATTRIBUTE_REPARSE_POINT, true);
}

bool RemoveFolderLink(const std::wstring& link)
{
    if (!RemoveDirectoryW(link.c_str()))
        Start(L"/bin/rm " + QuotedUnixPath(link));
    return WaitForAttribute(link, FILE_ATTRIBUTE_REPARSE_POINT, false);
}
} // namespace

TEST_F(FolderWalk, OneCallbackPerFileWithOrWithoutRecursion)
{
    tree.Write(L"a.txt", "");
    tree.Write(L"s\\b.txt", "");
    EXPECT_EQ(Walk(root, 1), std::vector<std::wstring>({root + L"\\a.txt", root + L"\\s\\b.txt"}));
    EXPECT_EQ(Walk(root, 0), std::vector<std::wstring>({root + L"\\a.txt"}));
}

TEST_F(FolderWalk, EachFileComesWithTheSizeItsFolderListsEvenWhileAnotherProgramHoldsIt)
{
    std::wstring held = tree.Write(L"held.doc", std::string(70000, 'h'));
    tree.Write(L"s\\three.txt", "abc");
    tree.Write(L"s\\empty.txt", "");
    CHandle holder(CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_EQ(Collected(root, 1).sizes, (std::map<std::wstring, long long>{{held, 70000},
                                                                            {root + L"\\s\\empty.txt", 0},
                                                                            {root + L"\\s\\three.txt", 3}}));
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

TEST_F(FolderWalk, ALinkToAFolderIsNotFollowed)
{
    tree.Write(L"a.txt", "");
    tree.Write(L"s\\b.txt", "");
    // s\back leads to the root again: followed, the walk would go round until the path
    // grew too long.
    std::wstring link = root + L"\\s\\back";
    bool linked = MakeFolderLink(link, root);
    EXPECT_TRUE(linked);
    if (linked)
    {
        EXPECT_EQ(Walk(root, 1), std::vector<std::wstring>({root + L"\\a.txt", root + L"\\s\\b.txt"}));
    }
    // Removed here in any case: under Wine the tree's own removal cannot remove a link.
    EXPECT_TRUE(RemoveFolderLink(link));
}
