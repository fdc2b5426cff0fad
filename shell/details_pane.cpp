/*
 * Creates a read-only edit box and a status bar under the list and writes their texts. Create has
 * to run first, since the other methods work on the two handles it stores. The window asks for
 * both heights, derives the box's top and bottom from them and passes those to Place. ItemDetails
 * touches no control: it composes the text that the window then gives to ShowText.
 */
#include "shell/details_pane.h"

#include "shell/dpi.h"
#include "util/text.h"

#include <commctrl.h>

namespace
{
// Four lines of the controls' font, with the box's margins.
constexpr int TEXT_HEIGHT = 66;
} // namespace

void CDetailsPane::Create(HWND parent, HINSTANCE instance, HFONT font)
{
    hwndText = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0,
                               0, 0, parent, nullptr, instance, nullptr);
    hwndTotals = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                                 instance, nullptr);
    // An edit box starts with the system font, not the controls' one.
    for (HWND control : {hwndText, hwndTotals})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

int CDetailsPane::TextHeight(UINT dpi) const
{
    return ScaleForDpi(TEXT_HEIGHT, dpi);
}

int CDetailsPane::TotalsHeight() const
{
    // Without a status bar the rectangle stays zero and the height is 0, so the layout still adds
    // up.
    RECT rect = {};
    if (hwndTotals != nullptr)
        GetWindowRect(hwndTotals, &rect);
    return rect.bottom - rect.top;
}

void CDetailsPane::Place(int top, int bottom, int width)
{
    // The status bar places itself at the bottom of its parent.
    SendMessageW(hwndTotals, WM_SIZE, 0, 0);
    MoveWindow(hwndText, 0, top, width, bottom - top, TRUE);
}

void CDetailsPane::ShowText(const std::wstring& text)
{
    // Writing an equal text again would throw away the user's selection and scroll position; the
    // status timer comes through here repeatedly.
    if (Text() != text)
        SetWindowTextW(hwndText, text.c_str());
}

void CDetailsPane::ShowTotals(const std::wstring& text)
{
    SendMessageW(hwndTotals, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring CDetailsPane::Text() const
{
    return GetControlText(hwndText);
}

std::wstring ItemDetails(const CQueueItem& item, const std::wstring& remoteFolderPath)
{
    // A pending item without a status text reads as waiting; another status without a text leaves
    // the status line out below.
    std::wstring status = item.statusText.empty() && item.status == ITEM_PENDING ? FormatText(L"Waiting")
                                                                               : item.statusText;
    std::wstring folder = remoteFolderPath.empty() ? FormatText(L"the top level of the account") : remoteFolderPath;
    std::wstring text = item.path + L"\r\n" + FormatText(L"Goes to: %1", folder);
    if (!status.empty())
        text += L"\r\n" + FormatText(L"Status: %1", status);
    if (item.help != nullptr)
        text += L"\r\n" + FormatText(item.help);
    return text;
}
