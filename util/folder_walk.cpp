#include "util/folder_walk.h"

#include "util/scoped.h"

#include <cwchar>

void WalkFolder(const std::wstring& folder, const CFolderWalk& walk)
{
    WIN32_FIND_DATAW entry;
    CFindHandle listing(FindFirstFileW((folder + L"\\*").c_str(), &entry));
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
        if (walk.callback(walk.context, path) == 0)
            break;
    } while (FindNextFileW(listing.Get(), &entry));
}
