// Below the list: the details of the selected row (or, with nothing selected, the running
// one) in a read-only text box, and the run's totals in a status bar at the bottom.
#pragma once

#include "shell/queue_item.h"

#include <windows.h>

#include <string>

class CDetailsPane
{
public:
    HWND hwndText = nullptr;
    HWND hwndTotals = nullptr;

    // In the font of the other controls.
    void Create(HWND parent, HINSTANCE instance, HFONT font);
    // The height the box takes at the DPI, and the status bar's own.
    int TextHeight(UINT dpi) const;
    int TotalsHeight() const;
    // The box between top and bottom of the parent's client area, the status bar below it.
    void Place(int top, int bottom, int width);
    void ShowText(const std::wstring& text);
    void ShowTotals(const std::wstring& text);
    std::wstring Text() const;
};

// What the box says of an item: its local path, the remote folder it goes to, its whole
// status, and for a failure what it means and what to do.
std::wstring ItemDetails(const CQueueItem& item, const std::wstring& remoteFolderPath);
