#include "shell/row_places.h"

#include "shell/browser_sign_in.h"
#include "util/scoped.h"
#include "util/paths.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

namespace
{
using CItemList = CReleasedBy<PIDLIST_ABSOLUTE, CoTaskMemFree>;
} // namespace

bool OpenLink(const std::wstring& link)
{
    if (!StartsWithNoCase(L"https://", link) && !StartsWithNoCase(L"http://", link))
        return false;
    for (wchar_t c : link)
        if (c <= L' ' || c == L'"')
            return false;
    return OpenInBrowser(link);
}

bool ShowInFolder(const std::wstring& path)
{
    CItemList item;
    if (SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, item.Put(), 0, nullptr)) &&
        SUCCEEDED(SHOpenFolderAndSelectItems(item.Get(), 0, nullptr, 0)))
        return true;
    // Without the shell's window service (as under Wine), Explorer's own command line does it.
    std::wstring parameters = L"/select,\"" + path + L"\"";
    SHELLEXECUTEINFOW info = {sizeof(info)};
    info.lpFile = L"explorer.exe";
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

bool CopyToClipboard(HWND owner, const std::wstring& text)
{
    if (text.empty() || !OpenClipboard(owner))
        return false;
    CScopeGuard close([] { CloseClipboard(); });
    EmptyClipboard();
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    CReleasedBy<HGLOBAL, GlobalFree> memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory)
        return false;
    void* locked = GlobalLock(memory.Get());
    if (locked == nullptr)
        return false;
    memcpy(locked, text.c_str(), bytes);
    GlobalUnlock(memory.Get());
    // The clipboard owns the memory once it took it.
    if (SetClipboardData(CF_UNICODETEXT, memory.Get()) == nullptr)
        return false;
    memory.Detach();
    return true;
}
