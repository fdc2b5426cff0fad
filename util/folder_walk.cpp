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
            if (walk.recurse)
                WalkFolder(path, walk);
            continue;
        }
        if (walk.callback(walk.context, path) == 0)
            break;
    } while (FindNextFileW(listing.Get(), &entry));
}
