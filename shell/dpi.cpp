/*
 * Finds the DPI that applies to a window and supplies the image strip and the font for it, falling
 * back on the screen's DPI where a window's own cannot be had.
 */
#include "shell/dpi.h"

namespace
{
constexpr int STRIP_CELL = 15;

UINT ScreenDpi()
{
    CWindowDc screen({nullptr, GetDC(nullptr)});
    int dpi = screen ? GetDeviceCaps(screen.Get().dc, LOGPIXELSX) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : DEFAULT_DPI;
}
} // namespace

UINT WindowDpi(HWND window)
{
    // Windows 10 1607 and later; before it the process is at most aware of the system DPI.
    using GetDpiForWindowProc = UINT(WINAPI*)(HWND);
    // Looked up at run time, once: a direct import would keep the program from starting where
    // user32.dll lacks the function.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = getDpiForWindow != nullptr && window != nullptr ? getDpiForWindow(window) : 0;
    return dpi != 0 ? dpi : ScreenDpi();
}

HIMAGELIST LoadImageStrip(HINSTANCE instance, int id100, int id150, int id200, UINT dpi)
{
    // The limits are 144 and 192: 120 DPI takes 15 px cells, 144 takes 23 (22.5 rounded by
    // MulDiv), 192 and above 30.
    int id = dpi >= 2 * DEFAULT_DPI ? id200 : dpi >= 3 * DEFAULT_DPI / 2 ? id150 : id100;
    int cell = id == id200 ? 2 * STRIP_CELL : id == id150 ? ScaleForDpi(STRIP_CELL, 3 * DEFAULT_DPI / 2) : STRIP_CELL;
    return ImageList_LoadImageW(instance, MAKEINTRESOURCEW(id), cell, 1, CLR_DEFAULT, IMAGE_BITMAP,
                                LR_CREATEDIBSECTION);
}

HFONT CreateControlFont(UINT dpi)
{
    LOGFONTW font = {};
    if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(font), &font, 0))
        return nullptr;
    // A height of -12 at a system DPI of 96 becomes -18 at 144.
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(ScreenDpi()));
    return CreateFontIndirectW(&font);
}
