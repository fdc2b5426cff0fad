/*
 * Scales a fixed table of waits by a registry percentage capped at 100, so a stored value can only
 * shorten them.
 */
#include "settings/retry_waits.h"

#include "settings/registry.h"
#include "settings/settings.h"

#include <algorithm>

namespace
{
constexpr DWORD RETRY_WAITS[] = {2000, 10000, 30000};
DWORD waitPercent = 100;
DWORD backoffPercent = 100;
} // namespace

void LoadRetryWaits()
{
    waitPercent = 100;
    CRegKey key = OpenUserKeyForReading(SETTINGS_KEY);
    DWORD percent = 0;
    if (key && ReadRegDword(key.Get(), L"RetryWaitPercent", percent))
        waitPercent = std::min<DWORD>(percent, 100);
    backoffPercent = 100;
    if (key && ReadRegDword(key.Get(), L"DriveBackoffPercent", percent))
        backoffPercent = std::min<DWORD>(percent, 100);
}

DWORD DriveBackoffPercent()
{
    return backoffPercent;
}

DWORD RetryWait(int retry)
{
    // Retry 7 counts as 3, and 0 as 1.
    int index = std::clamp(retry, 1, static_cast<int>(std::size(RETRY_WAITS))) - 1;
    // 10000 ms at 25 percent gives 100 * 25 = 2500 ms; a percentage of 0 means no wait.
    return RETRY_WAITS[index] / 100 * waitPercent;
}
