#include "shell/browser_sign_in.h"

#include "resources/resource.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "util/scoped.h"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>

bool OpenInBrowser(const std::wstring& url)
{
    // Shell handlers may be COM objects that need a single-threaded apartment.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    CScopeGuard uninitialize([com] {
        if (SUCCEEDED(com))
            CoUninitialize();
    });
    SHELLEXECUTEINFOW info = {sizeof(info)};
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = url.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

DWORD SignInWaitMs(DWORD limitSeconds)
{
    DWORD seconds = limitSeconds;
    CRegKey key = OpenUserKeyForReading(SETTINGS_KEY);
    if (key)
        ReadRegDword(key.Get(), L"SignInWaitSeconds", seconds);
    return std::min(seconds, limitSeconds) * 1000;
}

void ShowProblem(HWND owner, const std::wstring& text)
{
    MessageBoxW(owner, text.c_str(), PRODUCT_TITLE, MB_OK | MB_ICONWARNING);
}
