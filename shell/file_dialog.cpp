/*
 * Shows the system's open dialog for files or folders and returns the chosen paths, with COM
 * objects and strings released by their holders on each way out. COM must be initialised on the
 * calling thread.
 */
#include "shell/file_dialog.h"

#include "util/scoped.h"
#include "util/text.h"

#include <shobjidl.h>

namespace
{
using CTaskText = CReleasedBy<wchar_t*, CoTaskMemFree>;
} // namespace

bool ChooseFilesToAdd(HWND owner, bool folders, std::vector<std::wstring>& paths)
{
    IFileOpenDialog* created = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&created))))
        return false;
    CComRef<IFileOpenDialog> dialog(created);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.Get()->GetOptions(&options);
    // Only what Explorer could drop: places of the file system, not libraries or devices.
    options |= FOS_FORCEFILESYSTEM | FOS_ALLOWMULTISELECT | FOS_PATHMUSTEXIST |
               (folders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST);
    dialog.Get()->SetOptions(options);
    dialog.Get()->SetTitle(FormatText(folders ? L"Add folder" : L"Add files").c_str());
    // A cancel comes back as a failure code too, so it leaves here like an error and the caller's
    // paths stay as they were.
    if (FAILED(dialog.Get()->Show(owner)))
        return false;
    IShellItemArray* chosen = nullptr;
    if (FAILED(dialog.Get()->GetResults(&chosen)))
        return false;
    CComRef<IShellItemArray> items(chosen);
    DWORD count = 0;
    items.Get()->GetCount(&count);
    paths.clear();
    for (DWORD i = 0; i < count; ++i)
    {
        IShellItem* found = nullptr;
        // An item that cannot be fetched is left out and the others still count.
        if (FAILED(items.Get()->GetItemAt(i, &found)))
            continue;
        CComRef<IShellItem> item(found);
        // The shell allocates the name; the vector copies it before the temporary holder frees it
        // at the end of the statement.
        wchar_t* name = nullptr;
        if (SUCCEEDED(item.Get()->GetDisplayName(SIGDN_FILESYSPATH, &name)))
            paths.push_back(CTaskText(name).Get());
    }
    return !paths.empty();
}
