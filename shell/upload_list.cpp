#include "shell/upload_list.h"

#include "resources/resource.h"
#include "settings/settings.h"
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

struct CColumn
{
    const wchar_t* header; // null: the status image column
    int width;
};
const CColumn COLUMNS[] = {{nullptr, 20}, {L"N", 30}, {L"File", 250}, {L"Size", 75}, {L"Status", 150}};

bool GreaterByNumber(const CQueueItem* a, const CQueueItem* b) { return LessByNumber(b, a); }
bool LessByName(const CQueueItem* a, const CQueueItem* b) { return lstrcmpiW(a->fileName.c_str(), b->fileName.c_str()) < 0; }
bool GreaterByName(const CQueueItem* a, const CQueueItem* b) { return LessByName(b, a); }
bool LessBySize(const CQueueItem* a, const CQueueItem* b) { return a->size < b->size; }
bool GreaterBySize(const CQueueItem* a, const CQueueItem* b) { return LessBySize(b, a); }

CItemComparator ComparatorFor(int column, bool descending)
{
    switch (column)
    {
    case 1:
        return descending ? GreaterByNumber : LessByNumber;
    case 2:
        return descending ? GreaterByName : LessByName;
    case 3:
        return descending ? GreaterBySize : LessBySize;
    default:
        return nullptr;
    }
}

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
    SendMessageW(header, HDM_SETITEMW, column, reinterpret_cast<LPARAM>(&item));
}

constexpr DWORD USER_SCROLL_RESPITE_MS = 5000;
constexpr int EMPTY_HINT_MARGIN = 12;

// An empty list shows what to do with it.
void DrawEmptyHint(HWND list, HWND header)
{
    RECT area;
    GetClientRect(list, &area);
    RECT headerRect = {};
    if (header != nullptr && IsWindowVisible(header))
        GetWindowRect(header, &headerRect);
    area.top += headerRect.bottom - headerRect.top + EMPTY_HINT_MARGIN;
    HDC dc = GetDC(list);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    std::wstring hint = FormatText(L"Drop files or folders here to upload them");
    DrawTextW(dc, hint.c_str(), -1, &area, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
    ReleaseDC(list, dc);
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto& list = *reinterpret_cast<CUploadList*>(data);
    if (message == WM_VSCROLL || message == WM_MOUSEWHEEL)
        list.userScrolledAt = GetTickCount() | 1;
    LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    if (message == WM_PAINT && list.items.empty())
        DrawEmptyHint(hwnd, list.hwndHeader);
    else if (message == WM_SIZE && list.items.empty())
        InvalidateRect(hwnd, nullptr, TRUE); // the centred hint moves
    return result;
}

bool IsSelected(HWND list, int row)
{
    return (SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

void SetRowState(HWND list, int row, UINT state, UINT mask)
{
    LVITEMW item = {};
    item.state = state;
    item.stateMask = mask;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The owner-data control keeps its selection by row; this takes it by item, so that it
// can follow the items when their rows change.
struct CSelection
{
    std::unordered_set<const CQueueItem*> selected;
    const CQueueItem* focused = nullptr;
    const CQueueItem* mark = nullptr;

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
        return row >= 0 && row < static_cast<LRESULT>(items.size()) ? items[row].get() : nullptr;
    };
    for (int row = -1; (row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, row, LVNI_SELECTED))) != -1;)
        if (const CQueueItem* item = itemAt(row))
            selection.selected.insert(item);
    selection.focused = itemAt(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    selection.mark = itemAt(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
    return selection;
}

// Items that are no longer in the list are passed over.
void RestoreSelection(HWND list, const std::vector<std::unique_ptr<CQueueItem>>& items, const CSelection& selection)
{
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
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, mark);
}
} // namespace

bool LessByNumber(const CQueueItem* a, const CQueueItem* b)
{
    return a->queueNumber < b->queueNumber;
}

void CUploadList::SetRowCount()
{
    // The control may drop its selection with a new count; the rows that stay keep theirs.
    CSelection selection = TakeSelection(hwndList, items);
    SendMessageW(hwndList, LVM_SETITEMCOUNT, items.size(), 0);
    RestoreSelection(hwndList, items, selection);
    if (items.empty())
        InvalidateRect(hwndList, nullptr, TRUE); // the hint
}

void CUploadList::RedrawRows(int first, int last)
{
    SendMessageW(hwndList, LVM_REDRAWITEMS, first, last);
}

void CUploadList::RedrawVisibleRows()
{
    // The list redraws row by row, each at the cost of a call to the platform: after every
    // file of a long queue only the rows on screen are redrawn (the others are drawn with
    // their new texts when they come into view).
    int top = static_cast<int>(SendMessageW(hwndList, LVM_GETTOPINDEX, 0, 0));
    int perPage = static_cast<int>(SendMessageW(hwndList, LVM_GETCOUNTPERPAGE, 0, 0));
    int last = std::min(top + perPage, static_cast<int>(items.size()) - 1); // and the partly visible row
    if (last >= top)
        RedrawRows(top, last);
}

bool CUploadList::SortedByNumberAscending() const
{
    return comparator == LessByNumber;
}

void CUploadList::Sort()
{
    CSelection selection = TakeSelection(hwndList, items);
    // Equal keys keep the order they had.
    std::stable_sort(items.begin(), items.end(),
              [this](const std::unique_ptr<CQueueItem>& a, const std::unique_ptr<CQueueItem>& b) {
                  return comparator(a.get(), b.get());
              });
    RestoreSelection(hwndList, items, selection);
}

void CUploadList::Create(HWND parent, HINSTANCE instance)
{
    hwndParent = parent;
    hwndList = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                               WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0, 0, 0, 0,
                               parent, nullptr, instance, nullptr);
    SendMessageW(hwndList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER);
    HIMAGELIST images = ImageList_LoadImageW(instance, MAKEINTRESOURCEW(IDB_STATUS), 15, 1, CLR_DEFAULT, IMAGE_BITMAP,
                                             LR_CREATEDIBSECTION);
    SendMessageW(hwndList, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));

    const std::vector<int>& remembered = GetSettings().columnWidths;
    for (int i = 0; i < static_cast<int>(std::size(COLUMNS)); ++i)
    {
        std::wstring text = COLUMNS[i].header != nullptr ? FormatText(COLUMNS[i].header) : std::wstring();
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH;
        column.fmt = LVCFMT_LEFT;
        column.cx = COLUMNS[i].width;
        if (remembered.size() == std::size(COLUMNS) && remembered[i] > 0 && remembered[i] < 4000)
            column.cx = remembered[i];
        if (COLUMNS[i].header != nullptr)
        {
            column.mask |= LVCF_TEXT;
            column.pszText = text.data();
        }
        SendMessageW(hwndList, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    hwndHeader = reinterpret_cast<HWND>(SendMessageW(hwndList, LVM_GETHEADER, 0, 0));
    SetWindowSubclass(hwndList, ListProc, 0, reinterpret_cast<DWORD_PTR>(this));
    sortColumn = 1;
    sortDescending = 0;
    comparator = LessByNumber;
    SetHeaderFormat(hwndHeader, 1, HDF_STRING | HDF_SORTUP);
}

void CUploadList::GetDisplayInfo(NMLVDISPINFOW& request)
{
    LVITEMW& cell = request.item;
    if (cell.iItem < 0 || cell.iItem >= static_cast<int>(items.size()))
        return;
    CQueueItem& item = *items[cell.iItem];
    // The control reads the texts in place; they stay unchanged until it has drawn them.
    if (cell.mask & LVIF_TEXT)
    {
        switch (cell.iSubItem)
        {
        case 1:
            cell.pszText = const_cast<wchar_t*>(GetNumberText(item));
            break;
        case 2:
            cell.pszText = item.fileName.data();
            break;
        case 3:
            cell.pszText = item.sizeText.data();
            break;
        case 4:
            cell.pszText = item.statusText.data();
            break;
        default:
            cell.pszText = const_cast<wchar_t*>(EmptyText().c_str());
            break;
        }
    }
    if (cell.mask & LVIF_IMAGE)
        cell.iImage = StatusImage(item.status);
    if (cell.mask & LVIF_STATE)
        cell.state = 0;
}

void CUploadList::GetInfoTip(NMLVGETINFOTIPW& request) const
{
    if (request.iItem < 0 || request.iItem >= static_cast<int>(items.size()) || request.pszText == nullptr ||
        request.cchTextMax <= 0)
        return;
    const CQueueItem& item = *items[request.iItem];
    std::wstring tip = item.statusText.empty() ? item.path : item.path + L"\n" + item.statusText;
    lstrcpynW(request.pszText, tip.c_str(), request.cchTextMax);
}

void CUploadList::KeepInView(int row)
{
    if (userScrolledAt != 0 && GetTickCount() - userScrolledAt < USER_SCROLL_RESPITE_MS)
        return;
    SendMessageW(hwndList, LVM_ENSUREVISIBLE, row, FALSE);
}

void CUploadList::SelectAll()
{
    LVITEMW state = {};
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(hwndList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
}

void CUploadList::SortByColumn(int column, int& currentIndex)
{
    bool descending = column == sortColumn && sortDescending == 0;
    CItemComparator chosen = ComparatorFor(column, descending);
    if (chosen == nullptr)
        return;
    comparator = chosen;
    if (column != sortColumn)
        SetHeaderFormat(hwndHeader, sortColumn, HDF_STRING);
    sortDescending = descending ? 1 : 0;
    SetHeaderFormat(hwndHeader, column, HDF_STRING | (descending ? HDF_SORTDOWN : HDF_SORTUP));
    sortColumn = column;
    if (items.size() < 2)
        return;
    Sort();
    if (currentIndex != -1)
        currentIndex = FindNextItem();
    RedrawRows(0, static_cast<int>(items.size()) - 1);
}

POINT CUploadList::KeyboardMenuPosition() const
{
    // Below the focused row's label when it is in view, else the list's top left corner.
    POINT position = {0, 0};
    int row = static_cast<int>(SendMessageW(hwndList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    RECT bounds = {};
    bounds.left = LVIR_LABEL;
    RECT client = {};
    GetClientRect(hwndList, &client);
    if (row != -1 && SendMessageW(hwndList, LVM_ENSUREVISIBLE, row, FALSE) &&
        SendMessageW(hwndList, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds)))
    {
        position.x = std::max(bounds.left, client.left);
        position.y = std::min(bounds.bottom, client.bottom);
    }
    ClientToScreen(hwndList, &position);
    return position;
}

void CUploadList::ShowContextMenu(int x, int y)
{
    int row = -1;
    if (SendMessageW(hwndList, LVM_GETSELECTEDCOUNT, 0, 0) == 1)
        row = static_cast<int>(SendMessageW(hwndList, LVM_GETSELECTIONMARK, 0, 0));
    const CQueueItem* item = row >= 0 && row < static_cast<int>(items.size()) ? items[row].get() : nullptr;

    CMenu menu(CreatePopupMenu());
    std::wstring removeText = FormatText(L"Remove from list");
    std::wstring retryText = FormatText(L"Retry upload");
    InsertMenuW(menu.Get(), static_cast<UINT>(-1), MF_BYPOSITION, ID_REMOVE_FROM_LIST, removeText.c_str());
    if (item != nullptr && item->status == ITEM_UPLOADING)
        EnableMenuItem(menu.Get(), ID_REMOVE_FROM_LIST, MF_BYCOMMAND | MF_GRAYED);
    InsertMenuW(menu.Get(), static_cast<UINT>(-1), MF_BYPOSITION, ID_RETRY_UPLOAD, retryText.c_str());
    if (item != nullptr && item->status != ITEM_STOPPED && item->status != ITEM_FAILED)
        EnableMenuItem(menu.Get(), ID_RETRY_UPLOAD, MF_BYCOMMAND | MF_GRAYED);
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
    if (SendMessageW(hwndList, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
        return;
    CSelection selection = TakeSelection(hwndList, items);
    // The current item (running, or the one Upload starts next) is never removed.
    std::vector<bool> remove(items.size(), false);
    for (int row = 0; row < static_cast<int>(items.size()); ++row)
    {
        if (row == currentIndex || !IsSelected(hwndList, row))
            continue;
        TakeOutOfOrder(*items[row]);
        selection.Forget(items[row].get());
        remove[row] = true;
    }
    int removedBeforeCurrent = 0;
    for (int row = 0; row < currentIndex && row < static_cast<int>(remove.size()); ++row)
        removedBeforeCurrent += remove[row] ? 1 : 0;
    size_t kept = 0;
    for (size_t row = 0; row < items.size(); ++row)
        if (!remove[row])
            items[kept++] = std::move(items[row]);
    items.resize(kept);
    if (currentIndex != -1)
        currentIndex -= removedBeforeCurrent;
    // The rows below the removed ones moved up; what stays selected moves with them.
    SendMessageW(hwndList, LVM_SETITEMCOUNT, items.size(), 0);
    RestoreSelection(hwndList, items, selection);
}

bool CUploadList::RequeueSelected(int& firstToStart)
{
    firstToStart = -1;
    std::vector<int> kept;
    for (int row = 0; row < static_cast<int>(items.size()); ++row)
    {
        int status = items[row]->status;
        if (IsSelected(hwndList, row) && (status == ITEM_STOPPED || status == ITEM_FAILED))
            kept.push_back(row);
    }
    if (kept.empty())
        return false;
    for (int row : kept)
        TakeOutOfOrder(*items[row]);
    if (MaxQueueNumber() == 0)
        firstToStart = kept.front();
    for (int row : kept)
    {
        CQueueItem& item = *items[row];
        item.queueNumber = ++nextNumber;
        item.numberTextValid = false;
        item.status = ITEM_PENDING;
    }
    // Taking the items out renumbered rows anywhere in the list.
    RedrawRows(0, static_cast<int>(items.size()) - 1);
    return true;
}
