/*
 * Checks a dialog's layout on its live windows, through GoogleTest expectations. TabOrder asks the
 * dialog manager for one tab stop after another, and ExpectReadsTopToBottom uses that list as the
 * sequence in which it compares neighbouring controls. Rectangles are first brought into the
 * dialog's client coordinates, so they can be compared with each other and with the client area.
 */
#include "tests/support/dialog_layout.h"

#include <gtest/gtest.h>

namespace
{
RECT RectIn(HWND dialog, HWND control)
{
    RECT rect = {};
    GetWindowRect(control, &rect);
    // A RECT is laid out as two points, hence the count of 2.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool IsGroupBox(HWND control)
{
    wchar_t kind[16] = {};
    GetClassNameW(control, kind, 16);
    // The button type is a number in the low style bits, not a flag, so it is masked out before
    // comparing.
    return _wcsicmp(kind, L"Button") == 0 && (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}
} // namespace

std::vector<int> TabOrder(HWND dialog)
{
    std::vector<int> order;
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // The walk normally ends on coming round to the first control; the limit of 100 ends it if
    // that never happens.
    for (HWND control = first; control != nullptr && order.size() < 100;)
    {
        order.push_back(GetDlgCtrlID(control));
        control = GetNextDlgTabItem(dialog, control, FALSE);
        if (control == first)
            break;
    }
    return order;
}

void ExpectReadsTopToBottom(HWND dialog)
{
    RECT client = {};
    GetClientRect(dialog, &client);
    std::vector<int> order = TabOrder(dialog);
    // An assertion that returns at once: with fewer than two entries the unsigned size() - 2 below
    // would wrap round.
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[order.size() - 2], IDOK);
    EXPECT_EQ(order.back(), IDCANCEL);
    RECT previous = {};
    for (size_t i = 0; i < order.size(); ++i)
    {
        RECT rect = RectIn(dialog, GetDlgItem(dialog, order[i]));
        RECT inside = {};
        EXPECT_TRUE(IntersectRect(&inside, &rect, &client) && EqualRect(&inside, &rect)) << order[i];
        if (i > 0)
        {
            // After a control ending at 40, a top of 38 counts as a new row, while a top of 30 is
            // accepted only to its right.
            EXPECT_TRUE(rect.top >= previous.bottom - 2 || (rect.top < previous.bottom && rect.left >= previous.right))
                << order[i] << " comes before " << order[i - 1];
        }
        previous = rect;
    }
    RECT ok = RectIn(dialog, GetDlgItem(dialog, IDOK)), cancel = RectIn(dialog, GetDlgItem(dialog, IDCANCEL));
    EXPECT_LT(ok.right, cancel.left);
    EXPECT_GT(cancel.right, client.right * 9 / 10) << "Cancel at the right";
    // No two visible controls overlap, but for a group box and what it holds.
    std::vector<HWND> shown;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child))
            shown.push_back(child);
    for (size_t a = 0; a < shown.size(); ++a)
        for (size_t b = a + 1; b < shown.size(); ++b)
        {
            RECT ra = RectIn(dialog, shown[a]), rb = RectIn(dialog, shown[b]), both = {};
            if (!IsGroupBox(shown[a]) && !IsGroupBox(shown[b]))
            {
                EXPECT_FALSE(IntersectRect(&both, &ra, &rb))
                    << GetDlgCtrlID(shown[a]) << " overlaps " << GetDlgCtrlID(shown[b]);
            }
        }
}
