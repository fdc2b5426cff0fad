// How long the run waits before it tries a failed file again: 2 s before the second
// attempt, 10 s before the third and 30 s before the fourth, so that a short network drop
// does not fail a file for good. "RetryWaitPercent" under the settings key, which the
// program never writes, scales the waits (tests shorten them); it is read once at start-up.
#pragma once

#include <windows.h>

// A missing value means 100 percent.
void LoadRetryWaits();
// The wait in milliseconds before retry 1, 2, 3, ...; the last wait repeats after the third.
DWORD RetryWait(int retry);

// "DriveBackoffPercent" under the settings key, never written either, scales the Drive
// requests' back-off in the same way; read by LoadRetryWaits. 100 without it.
DWORD DriveBackoffPercent();
