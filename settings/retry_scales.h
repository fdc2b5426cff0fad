// Two values under the settings key that the program never writes, read once at start-up:
// the share, in percent, of the waits before a failed file is tried again that is kept
// ("RetryWaitPercent"), and of the back-off before a request the service asks to repeat
// ("DriveBackoffPercent"). Tests shorten the waits with them.
#pragma once

#include <windows.h>

// 100 for a missing value; at most 100.
void ReadRetryScales(DWORD& fileWaitPercent, DWORD& backoffPercent);
