// The virtual list view that shows the upload queue, one row per queued file: row i always
// shows the queue's items[i], so sorting the list reorders the queue's items. Its columns are
// one table (upload_list.cpp): title, width, a row's text and the order it sorts by.
#pragma once

#include "shell/upload_queue.h"

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

// The columns by position.
enum
{
    COLUMN_IMAGE = 0, // the status image
    COLUMN_NUMBER = 1,
    COLUMN_FILE = 2,
    COLUMN_SIZE = 3,
    COLUMN_STATUS = 4,
};

class CUploadList
{
public:
    explicit CUploadList(CUploadQueue& queue) : queue(queue) {}

    CUploadQueue& queue;
    HWND hwndParent = nullptr;
    HWND hwndList = nullptr;
    HWND hwndHeader = nullptr;
    int sortColumn = COLUMN_NUMBER;
    int sortDescending = 0;
    DWORD userScrolledAt = 0; // tick count of the user's last scroll of the list, 0 for none
    UINT dpi = 96;
    int listWidth = 0; // the list's width when the columns were last fitted, 0 before
    // The widths are the user's (remembered from the last session, or a divider dragged):
    // the window's width changes add to them, never refit them.
    bool widthsChosen = false;
    // What an empty list says to do (a text that FormatText takes).
    const wchar_t* emptyHint = L"Drop files or folders here to upload them";

    // The number of columns, and their widths as the user left them.
    static size_t ColumnCount();
    std::vector<int> ColumnWidths() const;
    void SetRowCount();
    // Rows added at the end: those above keep their selection and the view stays where it is.
    void AppendRows();
    void RedrawRows(int first, int last);
    void RedrawVisibleRows();
    bool SortedByNumberAscending() const;
    // The queue's items in the list's order.
    void Sort();

    // Column widths and images for the DPI, unless the widths were remembered.
    void Create(HWND parent, HINSTANCE instance, UINT dpi);
    // The status images for the new DPI and every column scaled with it.
    void ChangeDpi(HINSTANCE instance, UINT oldDpi, UINT newDpi);
    // The list's width is width: the first time (and after a change of DPI) File and Status
    // fill the room the other columns and a vertical scroll bar leave, unless the widths are
    // the user's; then they share what the list gains or gives up, never below half their
    // default widths.
    void FitColumns(int width);
    void GetDisplayInfo(NMLVDISPINFOW& request);
    // Draws the uploading row's status over a bar of its progress; the rest as the control does.
    LRESULT CustomDraw(NMLVCUSTOMDRAW& draw) const;
    // A row's full local path and full status, for texts the columns cut.
    void GetInfoTip(NMLVGETINFOTIPW& request) const;
    void SortByColumn(int column, int& currentIndex);
    void SelectAll();
    // Scrolls the row into view unless the user scrolled the list in the last few seconds.
    void KeepInView(int row);
    // x, y: the screen position, or -1, -1 from the keyboard (the menu opens at the focused row).
    void ShowContextMenu(int x, int y);
    POINT KeyboardMenuPosition() const;
    void RemoveSelected(int& currentIndex);
    // Every row of a file that failed for good, selected alone.
    void SelectFailed();
    // Those rows wait again, behind the others; firstToStart as RequeueSelected gives it.
    bool RequeueFailed(int& firstToStart);
    // The rows of files uploaded or matched leave the list; waiting, stopped and failed ones
    // stay.
    void RemoveDone(int& currentIndex);
    bool RequeueSelected(int& firstToStart);

private:
    bool Requeue(const std::function<bool(int row)>& chosen, int& firstToStart);
    void RemoveRows(const std::function<bool(int row)>& removed, int& currentIndex);
};
