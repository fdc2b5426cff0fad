#include "tests/shell/window_fixture.h"

#include "util/text.h"

#include <algorithm>
#include <thread>

namespace
{
class UploadListTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        OpenWindow();
    }
    // Three files queued while the first stays in its upload.
    void QueueWhileUploading()
    {
        emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 60}});
        Drop({files.Write(L"b-middle.doc", std::string(3000, 'b')), files.Write(L"c-large.doc", std::string(9000, 'c')),
              files.Write(L"a-small.doc", std::string(10, 'a'))});
        ASSERT_TRUE(WaitForRequest("POST /feeds"));
    }
    void ClickHeader(int column)
    {
        NMLISTVIEW click = {};
        click.hdr.hwndFrom = window->list.hwndList;
        click.hdr.code = LVN_COLUMNCLICK;
        click.iItem = -1;
        click.iSubItem = column;
        SendMessageW(window->hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
    }
    int HeaderFormat(int column)
    {
        HDITEMW item = {};
        item.mask = HDI_FORMAT;
        SendMessageW(window->list.hwndHeader, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    }
    // Items put straight into the queue, as a batch that started no run leaves them.
    void Queue(const std::vector<std::pair<std::wstring, long long>>& entries)
    {
        unsigned number = 0;
        for (const auto& [name, size] : entries)
            window->queue.items.push_back(std::make_unique<CQueueItem>(++number, L"C:\\Queue\\" + name, 0, size));
        window->list.SetRowCount();
    }
    void Key(WORD key, bool control = false)
    {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = control ? 0x80 : 0;
        SetKeyboardState(keys);
        SendMessageW(window->list.hwndList, WM_KEYDOWN, key, 0);
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    }
    std::vector<std::wstring> Names()
    {
        std::vector<std::wstring> names;
        for (int row = 0; row < Rows(); ++row)
            names.push_back(Cell(row, 2));
        return names;
    }
    // What the user sees of the list's context menu: which entries are enabled, whether
    // every disabled one is drawn greyed, and where it opened.
    struct CMenuSeen
    {
        bool removeEnabled = false;
        bool retryEnabled = false;
        bool disabledLookGreyed = true;
        RECT place = {};
    };
    // Opens the context menu as WM_CONTEXTMENU at this position does, reads it, closes it.
    CMenuSeen OpenContextMenu(LPARAM position)
    {
        CMenuSeen seen;
        std::thread reader([&] {
            for (int i = 0; i < 500; ++i)
            {
                HWND popup = FindWindowW(L"#32768", nullptr);
                HMENU menu = popup ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
                if (menu != nullptr && IsWindowVisible(popup))
                {
                    UINT remove = GetMenuState(menu, ID_REMOVE_FROM_LIST, MF_BYCOMMAND);
                    UINT retry = GetMenuState(menu, ID_RETRY_UPLOAD, MF_BYCOMMAND);
                    seen.removeEnabled = !(remove & (MF_DISABLED | MF_GRAYED));
                    seen.retryEnabled = !(retry & (MF_DISABLED | MF_GRAYED));
                    seen.disabledLookGreyed = (seen.removeEnabled || (remove & MF_GRAYED)) &&
                                              (seen.retryEnabled || (retry & MF_GRAYED));
                    GetWindowRect(popup, &seen.place);
                    PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
                    return;
                }
                Sleep(10);
            }
        });
        SendMessageW(window->hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window->list.hwndList), position);
        reader.join();
        return seen;
    }
    // Which entries are enabled; a disabled one must look disabled.
    std::pair<bool, bool> ContextMenuEntries()
    {
        CMenuSeen seen = OpenContextMenu(MAKELPARAM(20, 60));
        EXPECT_TRUE(seen.disabledLookGreyed);
        return {seen.removeEnabled, seen.retryEnabled};
    }
    std::vector<std::wstring> SelectedNames()
    {
        std::vector<std::wstring> names;
        for (int row = -1;
             (row = static_cast<int>(SendMessageW(window->list.hwndList, LVM_GETNEXTITEM, row, LVNI_SELECTED))) != -1;)
            names.push_back(Cell(row, 2));
        return names;
    }
    RECT RowOnScreen(int row, int part)
    {
        RECT rect = {};
        rect.left = part;
        SendMessageW(window->list.hwndList, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
        MapWindowPoints(window->list.hwndList, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
};
} // namespace

TEST_F(UploadListTest, HeaderClicksSortAndMoveTheArrow)
{
    QueueWhileUploading();
    EXPECT_EQ(HeaderFormat(1), HDF_SORTUP);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"b-middle.doc", L"c-large.doc", L"a-small.doc"}));

    ClickHeader(2);
    EXPECT_EQ(HeaderFormat(1), 0);
    EXPECT_EQ(HeaderFormat(2), HDF_SORTUP);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"a-small.doc", L"b-middle.doc", L"c-large.doc"}));
    EXPECT_EQ(window->run.currentIndex, 1); // still the uploading item
    EXPECT_EQ(Cell(window->run.currentIndex, 1), L"1");

    ClickHeader(2);
    EXPECT_EQ(HeaderFormat(2), HDF_SORTDOWN);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"c-large.doc", L"b-middle.doc", L"a-small.doc"}));

    ClickHeader(3);
    EXPECT_EQ(HeaderFormat(2), 0);
    EXPECT_EQ(HeaderFormat(3), HDF_SORTUP);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"a-small.doc", L"b-middle.doc", L"c-large.doc"}));

    ClickHeader(0);
    EXPECT_EQ(HeaderFormat(3), HDF_SORTUP);
    EXPECT_EQ(HeaderFormat(0), 0);
    // The Status column sorts too; rows of equal statuses keep their order.
    ClickHeader(4);
    EXPECT_EQ(HeaderFormat(3), 0);
    EXPECT_EQ(HeaderFormat(4), HDF_SORTUP);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"a-small.doc", L"b-middle.doc", L"c-large.doc"}));

    ClickHeader(1);
    ClickHeader(1);
    EXPECT_EQ(HeaderFormat(1), HDF_SORTDOWN);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"a-small.doc", L"c-large.doc", L"b-middle.doc"}));
    EXPECT_EQ(window->run.currentIndex, 2);

    // A batch dropped now is sorted into the chosen order.
    Drop({files.Write(L"d.doc", "d")});
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"d.doc", L"a-small.doc", L"c-large.doc", L"b-middle.doc"}));
    EXPECT_EQ(Cell(window->run.currentIndex, 2), L"b-middle.doc");
}

TEST_F(UploadListTest, TheStatusColumnSortsFailedThenStoppedThenWaitingThenDone)
{
    // a.doc fails all four attempts, b.doc is uploaded, c.doc stopped while it goes up.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"status", 500}, {"count", 4}});
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"delay", 0}});
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"delay", 60}});
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b"), files.Write(L"c.doc", "c"),
          files.Write(L"d.doc", "d")});
    ASSERT_TRUE(PumpUntil([&] { return window->queue.items[2]->status == ITEM_UPLOADING; }));
    ASSERT_TRUE(WaitForRequest("POST /feeds"));
    PumpFor(200);
    Command(ID_UPLOAD);
    ASSERT_EQ(RowImage(2), 5) << "c.doc stopped";
    ClickHeader(4);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"a.doc", L"c.doc", L"d.doc", L"b.doc"}));
    ClickHeader(4);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"b.doc", L"d.doc", L"c.doc", L"a.doc"}));
}

TEST_F(UploadListTest, WithOneItemAClickChangesOnlyTheArrow)
{
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 60}});
    Drop({files.Write(L"only.doc", "x")});
    ClickHeader(2);
    EXPECT_EQ(HeaderFormat(2), HDF_SORTUP);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"only.doc"}));
}

TEST_F(UploadListTest, ContextMenuAndRemoval)
{
    QueueWhileUploading();
    SelectRows({0});
    EXPECT_EQ(ContextMenuEntries(), std::make_pair(false, false)); // uploading: neither
    SelectRows({1});
    EXPECT_EQ(ContextMenuEntries(), std::make_pair(true, false)); // pending: no retry
    SelectRows({0, 2});
    EXPECT_EQ(ContextMenuEntries(), std::make_pair(true, true)); // several: both

    // Remove never takes the current item; the others move up and lose their numbers.
    SelectRows({0, 2});
    Command(ID_REMOVE_FROM_LIST);
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 b-middle.doc " + Cell(0, 4), L"2 c-large.doc "}));

    // Removing rows before the current one moves currentIndex up.
    ClickHeader(2);
    ClickHeader(2); // by name, descending: c-large.doc, b-middle.doc
    ASSERT_EQ(window->run.currentIndex, 1);
    SelectRows({0});
    Command(ID_REMOVE_FROM_LIST);
    EXPECT_EQ(window->run.currentIndex, 0);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"b-middle.doc"}));
}

TEST_F(UploadListTest, RetryPutsStoppedAndFailedItemsBehindTheWaitingOnes)
{
    QueueWhileUploading();
    Command(ID_UPLOAD); // Stop: the first keeps number 1
    EXPECT_EQ(RowSummaries(),
              std::vector<std::wstring>({L"1 b-middle.doc Stopped", L"2 c-large.doc ", L"3 a-small.doc "}));
    EXPECT_EQ(RowImage(0), 5);

    SelectRows({0, 1}); // the pending one is left alone
    Command(ID_RETRY_UPLOAD);
    EXPECT_EQ(window->queue.items[0]->queueNumber, 3u);
    EXPECT_EQ(window->run.currentIndex, 1); // the run starts with the first waiting item
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* b-middle.doc Uploaded", L"* c-large.doc Uploaded",
                                                         L"* a-small.doc Uploaded"}));
    CJson documents = emulator.State(EMULATOR_ACCOUNT)["documents"];
    ASSERT_EQ(documents.Size(), 3u);
    EXPECT_EQ(documents[0]["title"].AsString(), "c-large.doc");
    EXPECT_EQ(documents[2]["title"].AsString(), "b-middle.doc");

    // Clear list while idle asks nothing.
    Command(ID_CLEAR_LIST);
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(ButtonEnabled(ID_UPLOAD));
}

TEST_F(UploadListTest, RetryOfTheOnlyStoppedItemStartsIt)
{
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 60}});
    Drop({files.Write(L"one.doc", "1")});
    ASSERT_TRUE(WaitForRequest("POST /feeds"));
    Command(ID_UPLOAD); // Stop
    ASSERT_FALSE(window->run.busy);
    emulator.ClearFaults();
    SelectRows({0});
    EXPECT_EQ(ContextMenuEntries(), std::make_pair(true, true));
    Command(ID_RETRY_UPLOAD);
    EXPECT_TRUE(window->run.busy);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* one.doc Uploaded"}));
    EXPECT_EQ(window->tray.lastBalloonText, L"Upload completed successfully\n1 uploaded, 0 already there, 0 failed");
}

TEST_F(UploadListTest, ClearListDuringAnUploadAsks)
{
    QueueWhileUploading();
    for (int answer : {IDNO, IDCANCEL})
    {
        CDialogAnswer box(L"Paperlift by Ardvel Quenmoor", [answer](HWND dialog) { PressButton(dialog, answer); });
        Command(ID_CLEAR_LIST);
        ASSERT_TRUE(box.Answered());
        EXPECT_EQ(box.text, L"Clearing the list will abort the current upload, are you sure ?");
        EXPECT_TRUE(window->run.busy);
        EXPECT_EQ(Rows(), 3);
    }
    CDialogAnswer yes(L"Paperlift by Ardvel Quenmoor", [](HWND dialog) { PressButton(dialog, IDYES); });
    Command(ID_CLEAR_LIST);
    ASSERT_TRUE(yes.Answered());
    EXPECT_FALSE(window->run.busy);
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(ButtonEnabled(ID_UPLOAD));
    EXPECT_EQ(ButtonText(ID_UPLOAD), L"Upload");
}

TEST_F(UploadListTest, RemoveAndRetryActOnTheSelectedFilesAfterTheRowsMove)
{
    QueueWhileUploading(); // b-middle.doc (uploading), c-large.doc, a-small.doc
    SelectRows({2});
    ClickHeader(2); // by name: a-small.doc, b-middle.doc, c-large.doc
    EXPECT_EQ(SelectedNames(), std::vector<std::wstring>({L"a-small.doc"}));
    Command(ID_REMOVE_FROM_LIST);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"b-middle.doc", L"c-large.doc"}));

    // A batch dropped during the run is sorted in among the rows.
    SelectRows({1});
    Drop({files.Write(L"0-new.doc", "0"), files.Write(L"z-new.doc", "z")});
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"0-new.doc", L"b-middle.doc", L"c-large.doc", L"z-new.doc"}));
    EXPECT_EQ(SelectedNames(), std::vector<std::wstring>({L"c-large.doc"}));
    Command(ID_REMOVE_FROM_LIST);
    EXPECT_EQ(Names(), std::vector<std::wstring>({L"0-new.doc", L"b-middle.doc", L"z-new.doc"}));

    Command(ID_UPLOAD); // Stop: b-middle.doc keeps number 1
    SelectRows({1});
    ClickHeader(3); // by size: the two one-byte files, then b-middle.doc
    ASSERT_EQ(Cell(2, 2), L"b-middle.doc");
    EXPECT_EQ(SelectedNames(), std::vector<std::wstring>({L"b-middle.doc"}));
    Command(ID_RETRY_UPLOAD);
    EXPECT_EQ(window->queue.items[2]->status, ITEM_PENDING);
    EXPECT_EQ(Cell(2, 1), L"3");
}

TEST_F(UploadListTest, TheKeyboardOpensTheMenuAtTheFocusedRow)
{
    QueueWhileUploading();
    SelectRows({2});
    // A position of -1, -1 says that the menu was asked for by keyboard, so there is no mouse
    // point to open it at. It belongs at the lower left corner of the focused row's label.
    CMenuSeen seen = OpenContextMenu(MAKELPARAM(-1, -1)); // Shift+F10, the menu key
    RECT label = RowOnScreen(2, LVIR_LABEL);
    EXPECT_EQ(seen.place.left, label.left);
    EXPECT_EQ(seen.place.top, label.bottom);
    EXPECT_TRUE(seen.removeEnabled);
    EXPECT_FALSE(seen.retryEnabled); // pending
    EXPECT_TRUE(seen.disabledLookGreyed);
}

TEST_F(UploadListTest, RetryRedrawsEveryRenumberedRow)
{
    QueueWhileUploading();
    Command(ID_UPLOAD); // Stop: 1 b-middle.doc, 2 c-large.doc, 3 a-small.doc
    SelectRows({0});
    UpdateWindow(window->list.hwndList);
    // Painting and then validating leaves nothing to redraw, so whatever is in the update region
    // later was put there by the retry.
    ValidateRect(window->list.hwndList, nullptr);
    Command(ID_RETRY_UPLOAD); // b-middle.doc becomes 3, a-small.doc 2, c-large.doc 1 and starts
    EXPECT_EQ(RowSummaries()[2], L"2 a-small.doc ");
    HRGN dirty = CreateRectRgn(0, 0, 0, 0);
    // The region has to be read before the list paints again, because painting empties it.
    GetUpdateRgn(window->list.hwndList, dirty, FALSE);
    for (int row = 0; row < 3; ++row)
    {
        RECT bounds = {};
        bounds.left = LVIR_BOUNDS;
        SendMessageW(window->list.hwndList, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
        EXPECT_TRUE(RectInRegion(dirty, &bounds)) << "row " << row;
    }
    DeleteObject(dirty);
}

TEST_F(UploadListTest, SortingKeepsTheOrderOfEqualKeys)
{
    // Enough rows that an unstable sort would mix them.
    std::vector<std::pair<std::wstring, long long>> entries;
    std::vector<std::wstring> small, large;
    for (int i = 0; i < 40; ++i)
    {
        // 17 and 40 share no factor, so all 40 names differ, and they come out of order: f00, f17,
        // f34, f11. A sort that fell back on the name would be noticed.
        std::wstring name = StringPrintf(L"f%02d.doc", (i * 17) % 40);
        entries.push_back({name, i % 2 ? 5000 : 10});
        (i % 2 ? large : small).push_back(name);
    }
    Queue(entries);
    ClickHeader(3); // size ascending: the small ones, then the large ones, each in their order
    std::vector<std::wstring> expected = small;
    expected.insert(expected.end(), large.begin(), large.end());
    EXPECT_EQ(Names(), expected);
    ClickHeader(3); // descending
    // Descending is not the ascending list read backwards: the groups change places, but inside
    // each one the files keep their queue order.
    expected = large;
    expected.insert(expected.end(), small.begin(), small.end());
    EXPECT_EQ(Names(), expected);
}

TEST_F(UploadListTest, DeleteRemovesTheSelectedRowsAndCtrlASelectsAll)
{
    Queue({{L"a.doc", 1}, {L"b.doc", 2}, {L"c.doc", 3}, {L"d.doc", 4}});
    Key('A');
    EXPECT_EQ(SendMessageW(window->list.hwndList, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    Key('A', true);
    EXPECT_EQ(SendMessageW(window->list.hwndList, LVM_GETSELECTEDCOUNT, 0, 0), 4);
    SelectRows({1, 2});
    Key(VK_DELETE);
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 a.doc ", L"2 d.doc "}));
    EXPECT_TRUE(PumpUntil([&] { return GetFileAttributesW(QueueFile().c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000))
        << "the change was not saved";
}

TEST_F(UploadListTest, TheInfoTipShowsTheFullPathAndStatus)
{
    Queue({{L"a.doc", 1}, {L"with a long name that the column cuts.doc", 2}});
    std::wstring reason = L"3) Uploading: 37% - " + std::wstring(300, L'x');
    window->queue.items[1]->statusText = reason;
    auto tip = [&](int row) {
        wchar_t text[1024] = L"stale";
        NMLVGETINFOTIPW request = {};
        request.hdr.hwndFrom = window->list.hwndList;
        request.hdr.code = LVN_GETINFOTIPW;
        request.pszText = text;
        request.cchTextMax = 1024;
        request.iItem = row;
        SendMessageW(window->hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
        return std::wstring(text);
    };
    EXPECT_EQ(tip(0), L"C:\\Queue\\a.doc");
    EXPECT_EQ(tip(1), L"C:\\Queue\\with a long name that the column cuts.doc\n" + reason);
}

TEST_F(UploadListTest, TheUploadingRowDrawsABarOfItsProgressBehindItsStatus)
{
    Queue({{L"half.doc", 1}, {L"starting.doc", 2}, {L"done.doc", 3}});
    struct Row
    {
        int status;
        int progress;
    } rows[] = {{ITEM_UPLOADING, 50}, {ITEM_UPLOADING, 0}, {ITEM_DONE, 50}};
    for (int row = 0; row < 3; ++row)
    {
        window->queue.items[row]->status = rows[row].status;
        window->queue.items[row]->progress = rows[row].progress;
        window->queue.items[row]->statusText = L"50%";
    }
    HWND list = window->list.hwndList;
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);

    HDC dc = GetDC(list);
    auto pixels = [&](int row) {
        RECT cell = {};
        cell.top = 4;
        cell.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
        std::vector<COLORREF> line;
        for (int x = cell.left; x < cell.right; ++x)
            line.push_back(GetPixel(dc, x, (cell.top + cell.bottom) / 2));
        return line;
    };
    // Right of the short text: the bar up to half the cell, then the list's background.
    std::vector<COLORREF> half = pixels(0);
    ASSERT_EQ(half.size(), 148u); // the Status column as it fits the window
    COLORREF background = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(half[140], background);
    COLORREF bar = half[40];
    EXPECT_NE(bar, background);
    size_t end = 40;
    while (end < half.size() && half[end] == bar)
        ++end;
    EXPECT_EQ(end, half.size() / 2);
    EXPECT_NE(std::count_if(half.begin(), half.begin() + 30, [&](COLORREF c) { return c != bar; }), 0)
        << "no text over the bar";
    for (int row : {1, 2})
    {
        std::vector<COLORREF> line = pixels(row);
        EXPECT_EQ(std::count(line.begin() + 30, line.end(), bar), 0) << row;
        EXPECT_EQ(line[40], background) << row;
    }
    ReleaseDC(list, dc);
    EXPECT_EQ(Cell(0, 4), L"50%");
}
