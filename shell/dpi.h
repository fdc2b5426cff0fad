// The window's sizes follow its monitor's dots per inch: every size in the program is given
// for 96 and scaled from there.
#pragma once

#include "util/scoped.h"

#include <windows.h>
#include <commctrl.h>

inline constexpr UINT DEFAULT_DPI = 96;

// The window's DPI where the platform tells it per window, else the screen's.
UINT WindowDpi(HWND window);

inline int ScaleForDpi(int size, UINT dpi)
{
    return MulDiv(size, static_cast<int>(dpi), static_cast<int>(DEFAULT_DPI));
}

using CImageList = CReleasedBy<HIMAGELIST, ImageList_Destroy>;

// One of an image strip's three drawings (15, 23 or 30 px cells), the largest that the DPI
// does not shrink.
HIMAGELIST LoadImageStrip(HINSTANCE instance, int id100, int id150, int id200, UINT dpi);

// The controls' font at the DPI: the icon title font, which the platform gives for the
// system DPI.
HFONT CreateControlFont(UINT dpi);
