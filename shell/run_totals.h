// The totals line of a run: files and bytes done of the run's, the rate and the time left.
#pragma once

#include <windows.h>

#include <string>

// "12 of 40 · 85.0 MB of 300 MB · 4.10 MB/s · about 1 min left"; the rate and the time left
// only once a few seconds of uploading tell them.
std::wstring RunTotalsText(int filesDone, int files, long long bytesDone, long long bytes, long long bytesSent,
                           ULONGLONG elapsedMs);
