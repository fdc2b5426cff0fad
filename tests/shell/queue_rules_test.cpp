/*
 * Checks the rules that number a list of queue items, working on items in memory with no window. A
 * queue number of 0 means the item is out of the order; the waiting ones count up from 1, which is
 * the next to go. Items builds a list from bare numbers and NumbersOf reads them back after the
 * call, so a table row is mostly a before and an after. The last test covers the matching of paths
 * instead.
 */
#include "shell/queue_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Numbers = std::vector<unsigned>;

// Items numbered so, at the paths C:\0.doc, C:\1.doc, ... by row.
CQueueItems Items(const Numbers& numbers)
{
    CQueueItems items;
    // The path takes its number from the list's size before the push, so it names the row the item
    // started in and still identifies it after rows are removed.
    for (unsigned number : numbers)
        items.push_back(std::make_unique<CQueueItem>(number, L"C:\\" + std::to_wstring(items.size()) + L".doc", 3, 1));
    return items;
}

Numbers NumbersOf(const CQueueItems& items)
{
    Numbers numbers;
    for (const auto& item : items)
        numbers.push_back(item->queueNumber);
    return numbers;
}
} // namespace

TEST(QueueRules, TheNextItemIsNumberOneAndTheLargestNumberIsTheLastInLine)
{
    // Row and queue number are separate things: in {2, 0, 1, 3} the number 1 sits in row 2, so 2
    // is the answer. With no number 1 the answer is -1, even if higher numbers exist.
    struct Case
    {
        Numbers numbers;
        int next;
        unsigned largest;
    } cases[] = {
        {{}, -1, 0},
        {{0, 0}, -1, 0},
        {{2, 0, 1, 3}, 2, 3},
        {{0, 2}, -1, 2}, // a gap is never closed by looking
    };
    for (const Case& c : cases)
    {
        CQueueItems items = Items(c.numbers);
        EXPECT_EQ(FindNextItem(items), c.next) << testing::PrintToString(c.numbers);
        EXPECT_EQ(MaxQueueNumber(items), c.largest) << testing::PrintToString(c.numbers);
    }
}

TEST(QueueRules, AnItemLeavingTheOrderClosesTheGapBehindIt)
{
    // Only numbers above the leaving one move down. In {4, 1, 3, 2} row 3 gives up number 2, so 4
    // and 3 become 3 and 2 while 1 stays.
    struct Case
    {
        Numbers numbers;
        size_t row;
        Numbers expected;
    } cases[] = {
        {{1, 2, 3}, 0, {0, 1, 2}},
        {{3, 1, 2}, 2, {2, 1, 0}},
        {{1, 0, 2}, 1, {1, 0, 2}}, // already out: nothing moves
        {{4, 1, 3, 2}, 3, {3, 1, 2, 0}},
    };
    for (const Case& c : cases)
    {
        CQueueItems items = Items(c.numbers);
        TakeOutOfOrder(items, *items[c.row]);
        EXPECT_EQ(NumbersOf(items), c.expected) << testing::PrintToString(c.numbers);
    }

    // Number 1 is in row 1 here; it drops to 0 and the 2 in row 0 moves up to 1. The result is
    // false when there was no number 1 to take out.
    CQueueItems finished = Items({2, 1, 0});
    EXPECT_TRUE(TakeOutNextItem(finished));
    EXPECT_EQ(NumbersOf(finished), Numbers({1, 0, 0}));
    CQueueItems idle = Items({0, 0});
    EXPECT_FALSE(TakeOutNextItem(idle));
}

TEST(QueueRules, RetriedItemsQueueBehindTheWaitingOnesInRowOrder)
{
    // New numbers follow the largest one left: {0, 1, 0, 2} gives rows 0 and 2 the numbers 3 and
    // 4. Retrying row 0 of {2, 1, 3} first closes the gap to {0, 1, 2}, then appends 3. The flag
    // ignores the retried items themselves, so {1, 0} with both rows retried counts as nothing
    // waiting.
    struct Case
    {
        Numbers numbers;
        std::vector<int> rows;
        Numbers expected;
        bool nothingWaiting;
    } cases[] = {
        {{0, 1, 0, 2}, {0, 2}, {3, 1, 4, 2}, false},
        {{0, 0, 0}, {2}, {0, 0, 1}, true},
        {{0, 0, 0}, {0, 2}, {1, 0, 2}, true},
        // an item still in the order leaves its place first
        {{2, 1, 3}, {0}, {3, 1, 2}, false},
        {{1, 0}, {0, 1}, {1, 2}, true},
    };
    for (const Case& c : cases)
    {
        CQueueItems items = Items(c.numbers);
        // A failed status beforehand means the pending check at the end passes only if
        // RequeueItems set it.
        for (int row : c.rows)
            items[row]->status = ITEM_FAILED;
        EXPECT_EQ(RequeueItems(items, c.rows), c.nothingWaiting) << testing::PrintToString(c.numbers);
        EXPECT_EQ(NumbersOf(items), c.expected) << testing::PrintToString(c.numbers);
        for (int row : c.rows)
            EXPECT_EQ(items[row]->status, ITEM_PENDING);
    }
}

TEST(QueueRules, RemovedItemsLeaveTheOrderAndTheCurrentRowFollowsItsItem)
{
    // In the first case row 2 takes number 2 with it, so the remaining 3 becomes 2. Current row 1
    // becomes 0 because one row above it went; removals below leave it alone, and -1 for no
    // current row stays -1.
    struct Case
    {
        Numbers numbers;
        std::vector<bool> marked;
        int current;
        Numbers expected;
        std::vector<std::wstring> paths;
        int expectedCurrent;
    } cases[] = {
        {{0, 1, 2, 3}, {true, false, true, false}, 1, {1, 2}, {L"C:\\1.doc", L"C:\\3.doc"}, 0},
        {{3, 2, 1}, {true, true, false}, 2, {1}, {L"C:\\2.doc"}, 0},
        {{1, 2, 3}, {false, false, true}, 0, {1, 2}, {L"C:\\0.doc", L"C:\\1.doc"}, 0},
        {{0, 0}, {true, false}, -1, {0}, {L"C:\\1.doc"}, -1},
        {{1, 2}, {false, false}, 0, {1, 2}, {L"C:\\0.doc", L"C:\\1.doc"}, 0},
    };
    for (const Case& c : cases)
    {
        CQueueItems items = Items(c.numbers);
        int current = c.current;
        RemoveItems(items, c.marked, current);
        EXPECT_EQ(NumbersOf(items), c.expected) << testing::PrintToString(c.numbers);
        std::vector<std::wstring> paths;
        for (const auto& item : items)
            paths.push_back(item->path);
        EXPECT_EQ(paths, c.paths) << testing::PrintToString(c.numbers);
        EXPECT_EQ(current, c.expectedCurrent) << testing::PrintToString(c.numbers);
    }
}

TEST(QueueRules, APathDuplicatesAnyQueuedItemWhateverTheCase)
{
    // Row 1 has number 0, so its path shows that items out of the order count as duplicates too.
    CQueueItems items = Items({1, 0});
    items.push_back(std::make_unique<CQueueItem>(2, L"D:\\Work\\R\u00c9SUM\u00c9.doc", 3, 1));
    CKnownPaths known = CollectKnownPaths(items);
    // An item the batch itself queued counts once it is known.
    items.push_back(std::make_unique<CQueueItem>(3, L"E:\\new.doc", 3, 1));
    EXPECT_FALSE(IsKnownPath(known, L"e:\\NEW.doc"));
    AddKnownPath(known, *items.back());

    // The whole path has to match, so neither a longer name nor a shortened one is a duplicate.
    // The accented letters need case folding beyond ASCII.
    struct Case
    {
        const wchar_t* path;
        bool duplicate;
    } cases[] = {
        {L"C:\\0.doc", true},
        {L"c:\\1.DOC", true},
        {L"D:\\work\\r\u00e9sum\u00e9.doc", true},
        {L"e:\\NEW.doc", true},
        {L"C:\\0.doc.bak", false},
        {L"C:\\0", false},
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsKnownPath(known, c.path), c.duplicate) << c.path;
}
