#include "settings/retry_waits.h"

#include "settings/registry.h"
#include "settings/settings.h"
#include "util/scoped.h"

#include <algorithm>

namespace
{
constexpr DWORD RETRY_WAITS[] = {2000, 10000, 30000};
DWORD waitPercent = 100;
} // namespace

void LoadRetryWaits()
{
    waitPercent = 100;
    CRegKey key;
    DWORD percent = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, key.Put()) == ERROR_SUCCESS &&
        ReadRegDword(key.Get(), L"RetryWaitPercent", percent))
        waitPercent = std::min<DWORD>(percent, 100);
}

DWORD RetryWait(int retry)
{
    int index = std::clamp(retry, 1, static_cast<int>(std::size(RETRY_WAITS))) - 1;
    return RETRY_WAITS[index] / 100 * waitPercent;
}
