#include "util/folder_walk.h"

#include "util/scoped.h"

#include <cwchar>

void WalkFolder(const std::wstring& folder, const CFolderWalk& walk)
{
    // The listing's basic information with large reads: no short names, and no query per file
    // for its size (opening each file costs far more than listing it, and more the larger the folder).
    WIN32_FIND_DATAW entry;
    CFindHandle listing(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!listing)
        return;
    do
    {
        if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0)
            continue;
        std::wstring path = folder + L"\\" + entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            // A link to a folder (a junction, a symbolic link) is not followed: it may lead
            // back into the tree, or anywhere else on the disk.
            if (walk.recurse && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                WalkFolder(path, walk);
            continue;
        }
        long long size = (static_cast<long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        if (walk.callback(walk.context, path, size) == 0)
            break;
    } while (FindNextFileW(listing.Get(), &entry));
}
