#include "util/paths.h"

#include <shlobj.h>

bool BrowseForFolder(HWND owner, const std::wstring& title, std::wstring& path)
{
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNFSANCESTORS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
    PIDLIST_ABSOLUTE items = SHBrowseForFolderW(&info);
    if (items == nullptr)
        return false;

    bool chosen = false;
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetPathFromIDListW(items, buffer))
    {
        path = buffer;
        chosen = true;
    }
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator)))
    {
        allocator->Free(items);
        allocator->Release();
    }
    return chosen;
}
