#include "shell/upload_list.h"

#include "resources/resource.h"
#include "settings/settings.h"
#include "shell/dpi.h"
#include "shell/window_place.h"
#include "util/scoped.h"
#include "util/text.h"

#include <algorithm>
#include <unordered_set>

namespace
{
// Images of bitmap 132 by strip position; the warning (2) and no-entry (4) images are not shown.
enum
{
    STATUS_IMAGE_UPLOADING = 0,
    STATUS_IMAGE_DONE = 1,
    STATUS_IMAGE_FAILED = 3,
    STATUS_IMAGE_STOPPED = 5,
};

// A cell's text made when it is shown goes into the control's own buffer: a row of a long
// queue keeps no copy of it.
void ShowMadeText(LVITEMW& cell, const std::wstring& text)
{
    if (cell.pszText != nullptr && cell.cchTextMax > 0)
        lstrcpynW(cell.pszText, text.c_str(), cell.cchTextMax);
}

// The control reads the texts kept with the rows in place; they stay unchanged until it has
// drawn them.
void NoText(const CQueueItem&, LVITEMW& cell)
{
    cell.pszText = const_cast<wchar_t*>(EmptyText().c_str());
}
void NumberCell(const CQueueItem& item, LVITEMW& cell)
{
    ShowMadeText(cell, NumberText(item));
}
void FileCell(const CQueueItem& item, LVITEMW& cell)
{
    cell.pszText = const_cast<wchar_t*>(item.FileName());
}
void SizeCell(const CQueueItem& item, LVITEMW& cell)
{
    ShowMadeText(cell, item.size == -1 ? std::wstring() : FormatSizeText(item.size));
}
void StatusCell(const CQueueItem& item, LVITEMW& cell)
{
    cell.pszText = const_cast<wchar_t*>(item.statusText.c_str());
}

bool LessByNumber(const CQueueItem* a, const CQueueItem* b)
{
    return a->queueNumber < b->queueNumber;
}
bool LessByName(const CQueueItem* a, const CQueueItem* b)
{
    return lstrcmpiW(a->FileName(), b->FileName()) < 0;
}
bool LessBySize(const CQueueItem* a, const CQueueItem* b)
{
    return a->size < b->size;
}
// Failed files together, then stopped, waiting and running, done.
int StatusRank(const CQueueItem* item)
{
    switch (item->status)
    {
    case ITEM_FAILED:
        return 0;
    case ITEM_STOPPED:
        return 1;
    case ITEM_DONE:
        return 3;
    default:
        return 2;
    }
}
bool LessByStatus(const CQueueItem* a, const CQueueItem* b)
{
    return StatusRank(a) < StatusRank(b);
}

struct CColumn
{
    const wchar_t* header; // null: the status image column
    int width;             // at 96 DPI
    void (*text)(const CQueueItem& item, LVITEMW& cell);
    bool (*less)(const CQueueItem* a, const CQueueItem* b); // null: the column does not sort
};
// In the order of the COLUMN_ positions.
const CColumn COLUMNS[] = {{nullptr, 20, NoText, nullptr},
                           {L"N", 30, NumberCell, LessByNumber},
                           {L"File", 250, FileCell, LessByName},
                           {L"Size", 75, SizeCell, LessBySize},
                           {L"Status", 150, StatusCell, LessByStatus}};
static_assert(std::size(COLUMNS) == COLUMN_STATUS + 1);

int StatusImage(int status)
{
    switch (status)
    {
    case ITEM_UPLOADING:
        return STATUS_IMAGE_UPLOADING;
    case ITEM_DONE:
        return STATUS_IMAGE_DONE;
    case ITEM_FAILED:
        return STATUS_IMAGE_FAILED;
    case ITEM_STOPPED:
        return STATUS_IMAGE_STOPPED;
    default:
        return I_IMAGENONE;
    }
}

void SetHeaderFormat(HWND header, int column, int format)
{
    HDITEMW item = {};
    item.mask = HDI_FORMAT;
    item.fmt = format;
    Header_SetItem(header, column, &item);
}

constexpr COLORREF PROGRESS_COLOUR = RGB(0x28, 0xA8, 0x3C);
constexpr int PROGRESS_WEIGHT = 40; // percent of the bar's colour over the cell's background
constexpr int STATUS_TEXT_MARGIN = 6;

// Mixes channel by channel in whole numbers. The progress colour at weight 40 over white gives red
// (255 * 60 + 40 * 40) / 100 = 169, green 220 and blue 177.
COLORREF Blend(COLORREF background, COLORREF colour, int weight)
{
    auto mix = [&](BYTE a, BYTE b) { return static_cast<BYTE>((a * (100 - weight) + b * weight) / 100); };
    return RGB(mix(GetRValue(background), GetRValue(colour)), mix(GetGValue(background), GetGValue(colour)),
               mix(GetBValue(background), GetBValue(colour)));
}

// The status cell of an uploading row: its background, the bar up to the percent, the text.
void DrawProgressCell(HWND list, const NMLVCUSTOMDRAW& draw, const CQueueItem& item, UINT dpi)
{
    int row = static_cast<int>(draw.nmcd.dwItemSpec);
    RECT cell = {};
    if (!ListView_GetSubItemRect(list, row, COLUMN_STATUS, LVIR_BOUNDS, &cell))
        return;
    cell.bottom -= 1; // the grid line
    bool selected = (ListView_GetItemState(list, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    COLORREF background = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    HDC dc = draw.nmcd.hdc;
    SetBkColor(dc, background);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &cell, nullptr, 0, nullptr);
    RECT bar = cell;
    bar.right = cell.left + MulDiv(cell.right - cell.left, std::clamp(item.progress, 0, 100), 100);
    SetBkColor(dc, Blend(background, PROGRESS_COLOUR, PROGRESS_WEIGHT));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &bar, nullptr, 0, nullptr);
    RECT text = cell;
    text.left += ScaleForDpi(STATUS_TEXT_MARGIN, dpi);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextW(dc, item.statusText.c_str(), -1, &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

constexpr DWORD USER_SCROLL_RESPITE_MS = 5000;
constexpr int EMPTY_HINT_MARGIN = 12;

// An empty list shows what to do with it.
void DrawEmptyHint(HWND list, HWND header, UINT dpi, const wchar_t* hintText)
{
    RECT area;
    GetClientRect(list, &area);
    RECT headerRect = {};
    if (header != nullptr && IsWindowVisible(header))
        GetWindowRect(header, &headerRect);
    area.top += headerRect.bottom - headerRect.top + ScaleForDpi(EMPTY_HINT_MARGIN, dpi);
    CWindowDc windowDc({list, GetDC(list)});
    if (!windowDc)
        return;
    HDC dc = windowDc.Get().dc;
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    CScopeGuard restoreFont([dc, oldFont] { SelectObject(dc, oldFont); });
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    std::wstring hint = FormatText(hintText);
    DrawTextW(dc, hint.c_str(), -1, &area, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto& list = *reinterpret_cast<CUploadList*>(data);
    if (message == WM_VSCROLL || message == WM_MOUSEWHEEL)
        list.userScrolledAt = GetTickCount() | 1;
    // Alt and a letter belong to the window's toolbar, as they would if the window had the
    // keyboard itself.
    if (message == WM_SYSCHAR)
        return SendMessageW(GetParent(hwnd), message, wParam, lParam);
    // A divider the user moves makes the widths the user's.
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->hwndFrom == list.hwndHeader)
    {
        UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
        if (code == HDN_ENDTRACKW || code == HDN_ENDTRACKA || code == HDN_DIVIDERDBLCLICKW ||
            code == HDN_DIVIDERDBLCLICKA)
            list.widthsChosen = true;
    }
    LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    if (message == WM_PAINT && list.queue.items.empty())
        DrawEmptyHint(hwnd, list.hwndHeader, list.dpi, list.emptyHint);
    else if (message == WM_SIZE && list.queue.items.empty())
        InvalidateRect(hwnd, nullptr, TRUE); // the centred hint moves
    return result;
}

bool IsSelected(HWND list, int row)
{
    return (ListView_GetItemState(list, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

void SetRowState(HWND list, int row, UINT state, UINT mask)
{
    ListView_SetItemState(list, row, state, mask);
}

// The owner-data control keeps its selection by row; this takes it by item, so that it
// can follow the items when their rows change.
struct CSelection
{
    // The pointers serve as identities and are only compared, never followed. They survive a sort
    // because sorting moves the unique_ptrs and leaves the items at their addresses.
    std::unordered_set<const CQueueItem*> selected;
    const CQueueItem* focused = nullptr;
    const CQueueItem* mark = nullptr;

    // For an item about to be destroyed: a new item could later get the same address and would
    // seem selected.
    void Forget(const CQueueItem* item)
    {
        selected.erase(item);
        if (focused == item)
            focused = nullptr;
        if (mark == item)
            mark = nullptr;
    }
};

CSelection TakeSelection(HWND list, const std::vector<std::unique_ptr<CQueueItem>>& items)
{
    CSelection selection;
    auto itemAt = [&](LRESULT row) {
        // The control's row can be -1 for none, or lie beyond the items when their number has
        // changed before the control was told; both give null.
        return row >= 0 && row < static_cast<LRESULT>(items.size()) ? items[row].get() : nullptr;
    };
    // The search begins after the given row, so -1 starts it at row 0 and each hit is the start of
    // the next search.
    for (int row = -1; (row = ListView_GetNextItem(list, row, LVNI_SELECTED)) != -1;)
        if (const CQueueItem* item = itemAt(row))
            selection.selected.insert(item);
    selection.focused = itemAt(ListView_GetNextItem(list, -1, LVNI_FOCUSED));
    selection.mark = itemAt(ListView_GetSelectionMark(list));
    return selection;
}

// Items that are no longer in the list are passed over.
void RestoreSelection(HWND list, const std::vector<std::unique_ptr<CQueueItem>>& items, const CSelection& selection)
{
    // Row -1 means all rows. Everything is cleared first, so the loop needs to touch only rows
    // that get a state back.
    SetRowState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    int mark = -1;
    for (int row = 0; row < static_cast<int>(items.size()); ++row)
    {
        const CQueueItem* item = items[row].get();
        UINT state = 0;
        if (selection.selected.count(item) != 0)
            state |= LVIS_SELECTED;
        if (item == selection.focused)
            state |= LVIS_FOCUSED;
        if (state != 0)
            SetRowState(list, row, state, state);
        if (item == selection.mark)
            mark = row;
    }
    ListView_SetSelectionMark(list, mark);
}

} // namespace

size_t CUploadList::ColumnCount()
{
    return std::size(COLUMNS);
}

std::vector<int> CUploadList::ColumnWidths() const
{
    std::vector<int> widths;
    for (int column = 0; column < static_cast<int>(std::size(COLUMNS)); ++column)
        widths.push_back(ListView_GetColumnWidth(hwndList, column));
    return widths;
}

void CUploadList::SetRowCount()
{
    // The control may drop its selection with a new count; the rows that stay keep theirs.
    CSelection selection = TakeSelection(hwndList, queue.items);
    ListView_SetItemCount(hwndList, queue.items.size());
    RestoreSelection(hwndList, queue.items, selection);
    if (queue.items.empty())
        InvalidateRect(hwndList, nullptr, TRUE); // the hint
}

void CUploadList::AppendRows()
{
    bool wasEmpty = ListView_GetItemCount(hwndList) == 0;
    // No selection to carry over: taking and restoring it costs a call per row of a long
    // list, slice after slice of a large batch.
    ListView_SetItemCountEx(hwndList, queue.items.size(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    if (wasEmpty)
        InvalidateRect(hwndList, nullptr, TRUE); // the hint goes
}

void CUploadList::RedrawRows(int first, int last)
{
    ListView_RedrawItems(hwndList, first, last);
}

void CUploadList::RedrawVisibleRows()
{
    // The list redraws row by row, each at the cost of a call to the platform: after every
    // file of a long queue only the rows on screen are redrawn (the others are drawn with
    // their new texts when they come into view).
    int top = ListView_GetTopIndex(hwndList);
    int perPage = ListView_GetCountPerPage(hwndList);
    int last = std::min(top + perPage, static_cast<int>(queue.items.size()) - 1); // and the partly visible row
    if (last >= top)
        RedrawRows(top, last);
}

bool CUploadList::SortedByNumberAscending() const
{
    return sortColumn == COLUMN_NUMBER && sortDescending == 0;
}

void CUploadList::Sort()
{
    CQueueItems& items = queue.items;
    CSelection selection = TakeSelection(hwndList, items);
    auto less = COLUMNS[sortColumn].less;
    bool descending = sortDescending != 0;
    // Equal keys keep the order they had.
    std::stable_sort(items.begin(), items.end(),
                     [less, descending](const std::unique_ptr<CQueueItem>& a, const std::unique_ptr<CQueueItem>& b) {
                         return descending ? less(b.get(), a.get()) : less(a.get(), b.get());
                     });
    RestoreSelection(hwndList, items, selection);
}

void CUploadList::Create(HWND parent, HINSTANCE instance, UINT windowDpi)
{
    hwndParent = parent;
    dpi = windowDpi;
    hwndList = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                               WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0, 0, 0, 0,
                               parent, nullptr, instance, nullptr);
    ListView_SetExtendedListViewStyle(hwndList, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP |
                                                    LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER);
    HIMAGELIST images = LoadImageStrip(instance, IDB_STATUS, IDB_STATUS_150, IDB_STATUS_200, dpi);
    ListView_SetImageList(hwndList, images, LVSIL_SMALL);

    const std::vector<int>& remembered = GetSettings().columnWidths;
    for (int i = 0; i < static_cast<int>(std::size(COLUMNS)); ++i)
    {
        std::wstring text = COLUMNS[i].header != nullptr ? FormatText(COLUMNS[i].header) : std::wstring();
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH;
        column.fmt = LVCFMT_LEFT;
        column.cx = ScaleForDpi(COLUMNS[i].width, dpi);
        if (remembered.size() == std::size(COLUMNS) && remembered[i] > 0 && remembered[i] < 4000)
        {
            column.cx = ScaleRemembered(remembered[i], GetSettings().windowDpi, dpi);
            widthsChosen = true;
        }
        if (COLUMNS[i].header != nullptr)
        {
            column.mask |= LVCF_TEXT;
            column.pszText = text.data();
        }
        ListView_InsertColumn(hwndList, i, &column);
    }
    hwndHeader = ListView_GetHeader(hwndList);
    SetWindowSubclass(hwndList, ListProc, 0, reinterpret_cast<DWORD_PTR>(this));
    sortColumn = COLUMN_NUMBER;
    sortDescending = 0;
    SetHeaderFormat(hwndHeader, COLUMN_NUMBER, HDF_STRING | HDF_SORTUP);
}

void CUploadList::FitColumns(int width)
{
    int file = ListView_GetColumnWidth(hwndList, COLUMN_FILE);
    int status = ListView_GetColumnWidth(hwndList, COLUMN_STATUS);
    int fileDefault = ScaleForDpi(COLUMNS[COLUMN_FILE].width, dpi);
    int statusDefault = ScaleForDpi(COLUMNS[COLUMN_STATUS].width, dpi);
    // Both in the proportion of their defaults.
    auto share = [&](int room) { return MulDiv(room, fileDefault, fileDefault + statusDefault); };
    if (listWidth == 0 && !widthsChosen)
    {
        // The room of the list's inside, a vertical scroll bar always counted: rows that
        // outgrow the list must not bring a horizontal one. The platform's metrics are the
        // system DPI's.
        int frame = 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL);
        int room = width - MulDiv(frame, static_cast<int>(dpi), static_cast<int>(WindowDpi(nullptr)));
        for (int column : {COLUMN_IMAGE, COLUMN_NUMBER, COLUMN_SIZE})
            room -= ListView_GetColumnWidth(hwndList, column);
        file = share(room);
        status = room - file;
    }
    else if (listWidth != 0)
    {
        int gained = width - listWidth;
        file += share(gained);
        status += gained - share(gained);
    }
    ListView_SetColumnWidth(hwndList, COLUMN_FILE, std::max(file, fileDefault / 2));
    ListView_SetColumnWidth(hwndList, COLUMN_STATUS, std::max(status, statusDefault / 2));
    listWidth = width;
}

void CUploadList::ChangeDpi(HINSTANCE instance, UINT oldDpi, UINT newDpi)
{
    dpi = newDpi;
    listWidth = 0; // the new size is the new DPI's, not a change of width
    HIMAGELIST images = LoadImageStrip(instance, IDB_STATUS, IDB_STATUS_150, IDB_STATUS_200, dpi);
    // The control hands back the list it used before, which is destroyed only once the new one is
    // in place.
    HIMAGELIST old = ListView_SetImageList(hwndList, images, LVSIL_SMALL);
    if (old != nullptr)
        ImageList_Destroy(old);
    for (int i = 0; i < static_cast<int>(std::size(COLUMNS)); ++i)
    {
        int width = ListView_GetColumnWidth(hwndList, i);
        // Scales the current width, so columns the user resized keep their proportions: 250 at 96
        // DPI becomes 375 at 144.
        ListView_SetColumnWidth(hwndList, i, MulDiv(width, static_cast<int>(newDpi), static_cast<int>(oldDpi)));
    }
}

void CUploadList::GetDisplayInfo(NMLVDISPINFOW& request)
{
    LVITEMW& cell = request.item;
    if (cell.iItem < 0 || cell.iItem >= static_cast<int>(queue.items.size()))
        return;
    const CQueueItem& item = *queue.items[cell.iItem];
    if ((cell.mask & LVIF_TEXT) && cell.iSubItem >= 0 && cell.iSubItem < static_cast<int>(std::size(COLUMNS)))
        COLUMNS[cell.iSubItem].text(item, cell);
    if (cell.mask & LVIF_IMAGE)
        cell.iImage = StatusImage(item.status);
    if (cell.mask & LVIF_STATE)
        cell.state = 0;
}

LRESULT CUploadList::CustomDraw(NMLVCUSTOMDRAW& draw) const
{
    switch (draw.nmcd.dwDrawStage)
    {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        size_t row = draw.nmcd.dwItemSpec;
        if (draw.iSubItem != COLUMN_STATUS || row >= queue.items.size() || queue.items[row]->status != ITEM_UPLOADING ||
            queue.items[row]->progress <= 0)
            return CDRF_DODEFAULT;
        DrawProgressCell(hwndList, draw, *queue.items[row], dpi);
        return CDRF_SKIPDEFAULT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

void CUploadList::GetInfoTip(NMLVGETINFOTIPW& request) const
{
    if (request.iItem < 0 || request.iItem >= static_cast<int>(queue.items.size()) || request.pszText == nullptr ||
        request.cchTextMax <= 0)
        return;
    const CQueueItem& item = *queue.items[request.iItem];
    std::wstring tip = item.statusText.empty() ? item.path : item.path + L"\n" + item.statusText;
    lstrcpynW(request.pszText, tip.c_str(), request.cchTextMax);
}

void CUploadList::KeepInView(int row)
{
    // The unsigned subtraction stays right when the tick count wraps around to 0 after about 49.7
    // days.
    if (userScrolledAt != 0 && GetTickCount() - userScrolledAt < USER_SCROLL_RESPITE_MS)
        return;
    ListView_EnsureVisible(hwndList, row, FALSE);
}

void CUploadList::SelectAll()
{
    ListView_SetItemState(hwndList, -1, LVIS_SELECTED, LVIS_SELECTED);
}

void CUploadList::SortByColumn(int column, int& currentIndex)
{
    if (column < 0 || column >= static_cast<int>(std::size(COLUMNS)) || COLUMNS[column].less == nullptr)
        return;
    bool descending = column == sortColumn && sortDescending == 0;
    if (column != sortColumn)
        SetHeaderFormat(hwndHeader, sortColumn, HDF_STRING);
    sortDescending = descending ? 1 : 0;
    SetHeaderFormat(hwndHeader, column, HDF_STRING | (descending ? HDF_SORTDOWN : HDF_SORTUP));
    sortColumn = column;
    if (queue.items.size() < 2)
        return;
    Sort();
    if (currentIndex != -1)
        currentIndex = queue.FindNextItem();
    RedrawRows(0, static_cast<int>(queue.items.size()) - 1);
}

POINT CUploadList::KeyboardMenuPosition() const
{
    // Below the focused row's label when it is in view, else the list's top left corner.
    POINT position = {0, 0};
    int row = ListView_GetNextItem(hwndList, -1, LVNI_FOCUSED);
    RECT bounds = {};
    RECT client = {};
    GetClientRect(hwndList, &client);
    if (row != -1 && ListView_EnsureVisible(hwndList, row, FALSE) &&
        ListView_GetItemRect(hwndList, row, &bounds, LVIR_LABEL))
    {
        // Keeps the menu at the list's edge when the label begins left of the view after sideways
        // scrolling, or ends below it.
        position.x = std::max(bounds.left, client.left);
        position.y = std::min(bounds.bottom, client.bottom);
    }
    ClientToScreen(hwndList, &position);
    return position;
}

void CUploadList::ShowContextMenu(int x, int y)
{
    int row = -1;
    if (ListView_GetSelectedCount(hwndList) == 1)
        row = ListView_GetSelectionMark(hwndList);
    const CQueueItem* item = row >= 0 && row < static_cast<int>(queue.items.size()) ? queue.items[row].get() : nullptr;

    CMenu menu(CreatePopupMenu());
    std::wstring removeText = FormatText(L"&Remove from list");
    std::wstring retryText = FormatText(L"Retry &upload");
    InsertMenuW(menu.Get(), static_cast<UINT>(-1), MF_BYPOSITION, ID_REMOVE_FROM_LIST, removeText.c_str());
    if (item != nullptr && item->status == ITEM_UPLOADING)
        EnableMenuItem(menu.Get(), ID_REMOVE_FROM_LIST, MF_BYCOMMAND | MF_GRAYED);
    InsertMenuW(menu.Get(), static_cast<UINT>(-1), MF_BYPOSITION, ID_RETRY_UPLOAD, retryText.c_str());
    if (item != nullptr && item->status != ITEM_STOPPED && item->status != ITEM_FAILED)
        EnableMenuItem(menu.Get(), ID_RETRY_UPLOAD, MF_BYCOMMAND | MF_GRAYED);
    std::wstring retryFailedText = FormatText(L"Retry &failed");
    std::wstring copyText = FormatText(L"&Copy details\tCtrl+C");
    InsertMenuW(menu.Get(), static_cast<UINT>(-1), MF_BYPOSITION, ID_RETRY_FAILED, retryFailedText.c_str());
    bool anyFailed = std::any_of(queue.items.begin(), queue.items.end(),
                                 [](const auto& queued) { return queued->status == ITEM_FAILED; });
    if (!anyFailed)
        EnableMenuItem(menu.Get(), ID_RETRY_FAILED, MF_BYCOMMAND | MF_GRAYED);
    InsertMenuW(menu.Get(), static_cast<UINT>(-1), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    // A file that went up (or was there already) leads to its page and its local folder.
    if (item != nullptr && item->status == ITEM_DONE && !item->link.empty())
    {
        std::wstring openText = FormatText(L"Open &online\tEnter");
        std::wstring linkText = FormatText(L"Copy &link");
        InsertMenuW(menu.Get(), static_cast<UINT>(-1), MF_BYPOSITION, ID_OPEN_ONLINE, openText.c_str());
        InsertMenuW(menu.Get(), static_cast<UINT>(-1), MF_BYPOSITION, ID_COPY_LINK, linkText.c_str());
        SetMenuDefaultItem(menu.Get(), ID_OPEN_ONLINE, FALSE);
    }
    if (item != nullptr)
    {
        std::wstring folderText = FormatText(L"Show in fol&der");
        InsertMenuW(menu.Get(), static_cast<UINT>(-1), MF_BYPOSITION, ID_SHOW_IN_FOLDER, folderText.c_str());
    }
    InsertMenuW(menu.Get(), static_cast<UINT>(-1), MF_BYPOSITION, ID_COPY_DETAILS, copyText.c_str());
    // The keyboard (Shift+F10, the menu key) gives no position.
    if (x == -1 && y == -1)
    {
        POINT position = KeyboardMenuPosition();
        x = position.x;
        y = position.y;
    }
    TrackPopupMenu(menu.Get(), 0, x, y, 0, hwndParent, nullptr);
}

void CUploadList::RemoveSelected(int& currentIndex)
{
    if (ListView_GetSelectedCount(hwndList) == 0)
        return;
    RemoveRows([this](int row) { return IsSelected(hwndList, row); }, currentIndex);
}

void CUploadList::RemoveDone(int& currentIndex)
{
    RemoveRows([this](int row) { return queue.items[row]->status == ITEM_DONE; }, currentIndex);
}

void CUploadList::RemoveRows(const std::function<bool(int row)>& removed, int& currentIndex)
{
    CSelection selection = TakeSelection(hwndList, queue.items);
    // The current item (running, or the one Upload starts next) is never removed.
    std::vector<bool> marked(queue.items.size(), false);
    for (int row = 0; row < static_cast<int>(queue.items.size()); ++row)
    {
        if (row == currentIndex || !removed(row))
            continue;
        selection.Forget(queue.items[row].get());
        marked[row] = true;
    }
    RemoveItems(queue.items, marked, currentIndex);
    // The rows below the removed ones moved up; what stays selected moves with them.
    ListView_SetItemCount(hwndList, queue.items.size());
    RestoreSelection(hwndList, queue.items, selection);
}

bool CUploadList::RequeueSelected(int& firstToStart)
{
    return Requeue(
        [this](int row) {
            int status = queue.items[row]->status;
            return IsSelected(hwndList, row) && (status == ITEM_STOPPED || status == ITEM_FAILED);
        },
        firstToStart);
}

bool CUploadList::RequeueFailed(int& firstToStart)
{
    return Requeue([this](int row) { return queue.items[row]->status == ITEM_FAILED; }, firstToStart);
}

bool CUploadList::Requeue(const std::function<bool(int row)>& chosen, int& firstToStart)
{
    firstToStart = -1;
    std::vector<int> kept;
    for (int row = 0; row < static_cast<int>(queue.items.size()); ++row)
        if (chosen(row))
            kept.push_back(row);
    if (kept.empty())
        return false;
    if (RequeueItems(queue.items, kept))
        firstToStart = kept.front();
    // Taking the items out renumbered rows anywhere in the list.
    RedrawRows(0, static_cast<int>(queue.items.size()) - 1);
    return true;
}

void CUploadList::SelectFailed()
{
    SetRowState(hwndList, -1, 0, LVIS_SELECTED);
    int first = -1;
    for (int row = 0; row < static_cast<int>(queue.items.size()); ++row)
    {
        if (queue.items[row]->status != ITEM_FAILED)
            continue;
        SetRowState(hwndList, row, LVIS_SELECTED, LVIS_SELECTED);
        if (first == -1)
            first = row;
    }
    if (first != -1)
        ListView_EnsureVisible(hwndList, first, FALSE);
}
