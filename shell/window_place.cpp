/*
 * Turns a stored window rectangle into one that lies on a monitor present now: RememberedPlace
 * rejects unusable input and leaves the moving and shrinking to FitIntoWorkArea.
 */
#include "shell/window_place.h"

#include <algorithm>

bool RememberedPlace(const std::vector<int>& stored, RECT& place)
{
    if (stored.size() != 4)
        return false;
    RECT rect = {stored[0], stored[1], stored[2], stored[3]};
    if (rect.right - rect.left < 100 || rect.bottom - rect.top < 50)
        return false;
    // A monitor may have gone or changed since: the window comes back where one is.
    FitIntoWorkArea(rect);
    // Set on success alone; after false the caller's place is as it was.
    place = rect;
    return true;
}

void FitIntoWorkArea(RECT& rect)
{
    HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {sizeof(info)};
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info))
        return;
    const RECT& work = info.rcWork;
    LONG width = std::min(rect.right - rect.left, work.right - work.left);
    LONG height = std::min(rect.bottom - rect.top, work.bottom - work.top);
    // width is at most the work area's, so the upper bound stays at or above the lower, as
    // std::clamp requires.
    LONG left = std::clamp(rect.left, work.left, work.right - width);
    LONG top = std::clamp(rect.top, work.top, work.bottom - height);
    rect = {left, top, left + width, top + height};
}

int ScaleRemembered(int size, UINT storedDpi, UINT dpi)
{
    if (storedDpi == 0 || storedDpi == dpi)
        return size;
    // Rounds to nearest: 550 from 96 to 144 DPI gives 825.
    return MulDiv(size, static_cast<int>(dpi), static_cast<int>(storedDpi));
}
