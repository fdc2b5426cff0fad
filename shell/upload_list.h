// The upload queue and the virtual list view that shows it, one row per queued file: row i
// always shows items[i], so sorting the list reorders items.
#pragma once

#include "shell/queue_item.h"
#include "shell/queue_rules.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

using CItemComparator = bool (*)(const CQueueItem* a, const CQueueItem* b);

class CUploadList
{
public:
    HWND hwndParent = nullptr;
    CQueueItems items;
    unsigned nextNumber = 0;          // the largest number handed out in the current batch
    unsigned duplicateCheckCount = 0; // items that existed when the current batch began
    // Every item while a batch is queued, those of the batch included.
    CKnownPaths knownPaths;
    HWND hwndList = nullptr;
    HWND hwndHeader = nullptr;
    int sortColumn = 1;
    int sortDescending = 0;
    CItemComparator comparator = nullptr;
    DWORD userScrolledAt = 0; // tick count of the user's last scroll of the list, 0 for none
    UINT dpi = 96;
    int listWidth = 0; // the list's width when the Status column was last fitted, 0 before

    // The queue.
    // A batch begins: the items now in the queue are the ones its paths are compared with,
    // and its numbers follow every number in use.
    void BeginBatch();
    void EndBatch();
    // False for a duplicate of an item already queued, in an earlier batch or in this one
    // (a folder and a file inside it, dropped together).
    bool AddItem(const std::wstring& path, int baseLength, long long size);
    void ClearQueue();
    // Takes the item numbered 1 out of the upload order and redraws.
    void RenumberAfterFinish();
    int FindNextItem() const { return ::FindNextItem(items); } // the item numbered 1, or -1
    void SetRowCount();
    void RedrawRows(int first, int last);
    void RedrawVisibleRows();
    bool SortedByNumberAscending() const;
    void Sort();

    // The view.
    // Column widths and images for the DPI, unless the widths were remembered.
    void Create(HWND parent, HINSTANCE instance, UINT dpi);
    // The status images for the new DPI and every column scaled with it.
    void ChangeDpi(HINSTANCE instance, UINT oldDpi, UINT newDpi);
    // The Status column takes the width the list gains or gives up, never below its default.
    void FitStatusColumn(int width);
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
    bool RequeueSelected(int& firstToStart);
};

bool LessByNumber(const CQueueItem* a, const CQueueItem* b);
