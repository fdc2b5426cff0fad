// Where the main window opens: the place and size the user left it in, in the pixels of the
// DPI it was left at, scaled to the DPI it opens at and moved into the nearest work area; or,
// with nothing remembered, the first size for its DPI.
#pragma once

#include <windows.h>

#include <vector>

// The size of a new window at 96 DPI.
inline constexpr int WINDOW_WIDTH = 550;
inline constexpr int WINDOW_HEIGHT = 300;

// The stored rectangle (left, top, right, bottom) moved into the nearest monitor's work area,
// its size kept as far as the work area holds it. False without a usable one.
bool RememberedPlace(const std::vector<int>& stored, RECT& place);
// The rectangle moved, and if need be shrunk, into the work area of the nearest monitor.
void FitIntoWorkArea(RECT& rect);
// A size remembered at storedDpi (0: not known, as written by older versions: taken as is)
// for a window at dpi.
int ScaleRemembered(int size, UINT storedDpi, UINT dpi);
