#include "settings/retry_scales.h"

#include "settings/registry.h"
#include "settings/settings.h"

#include <algorithm>

void ReadRetryScales(DWORD& fileWaitPercent, DWORD& backoffPercent)
{
    fileWaitPercent = 100;
    backoffPercent = 100;
    CRegKey key = OpenUserKeyForReading(SETTINGS_KEY);
    DWORD percent = 0;
    if (key && ReadRegDword(key.Get(), L"RetryWaitPercent", percent))
        fileWaitPercent = std::min<DWORD>(percent, 100);
    if (key && ReadRegDword(key.Get(), L"DriveBackoffPercent", percent))
        backoffPercent = std::min<DWORD>(percent, 100);
}
