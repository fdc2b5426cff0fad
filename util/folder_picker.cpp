/*
 * Shows the shell's folder dialog and turns the chosen item into a path; on cancel, or for an item
 * without a file system path, path keeps its value.
 */
#include "util/paths.h"

#include "util/scoped.h"

#include <shlobj.h>

namespace
{
// The shell allocates item lists with the COM task allocator.
using CItemList = CReleasedBy<PIDLIST_ABSOLUTE, CoTaskMemFree>;
} // namespace

bool BrowseForFolder(HWND owner, const std::wstring& title, std::wstring& path)
{
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title.c_str();
    // The new dialog style needs COM initialised on the calling thread.
    info.ulFlags = BIF_RETURNFSANCESTORS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
    CItemList items(SHBrowseForFolderW(&info));
    wchar_t buffer[MAX_PATH] = {};
    if (!items || !SHGetPathFromIDListW(items.Get(), buffer))
        return false;
    path = buffer;
    return true;
}
