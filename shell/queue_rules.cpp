#include "shell/queue_rules.h"

#include "util/paths.h"

#include <algorithm>

unsigned MaxQueueNumber(const CQueueItems& items)
{
    unsigned largest = 0;
    for (const auto& item : items)
        largest = std::max(largest, item->queueNumber);
    return largest;
}

int FindNextItem(const CQueueItems& items, size_t from)
{
    for (size_t n = 0; n < items.size(); ++n)
    {
        size_t i = (from + n) % items.size();
        if (items[i]->queueNumber == 1)
            return static_cast<int>(i);
    }
    return -1;
}

void TakeOutOfOrder(CQueueItems& items, CQueueItem& item)
{
    unsigned old = item.queueNumber;
    if (old == 0)
        return;
    // With numbers 1, 2, 3, taking out 2 leaves 1, 0, 2. An item already at 0 must return earlier,
    // or every waiting number would drop.
    for (const auto& other : items)
    {
        if (other->queueNumber > old)
            --other->queueNumber;
    }
    item.queueNumber = 0;
}

bool TakeOutNextItem(CQueueItems& items, size_t from)
{
    int first = FindNextItem(items, from);
    if (first == -1)
        return false;
    TakeOutOfOrder(items, *items[first]);
    return true;
}

bool RequeueItems(CQueueItems& items, const std::vector<int>& rows)
{
    // All rows leave before the maximum is read, so it counts only the other waiting items and no
    // row counts itself.
    for (int row : rows)
        TakeOutOfOrder(items, *items[row]);
    unsigned number = MaxQueueNumber(items);
    bool nothingWaiting = number == 0;
    for (int row : rows)
    {
        CQueueItem& item = *items[row];
        item.queueNumber = ++number;
        item.status = ITEM_PENDING;
    }
    return nothingWaiting;
}

void RemoveItems(CQueueItems& items, const std::vector<bool>& marked, int& current)
{
    int removedBeforeCurrent = 0;
    for (size_t row = 0; row < items.size() && row < marked.size(); ++row)
    {
        if (!marked[row])
            continue;
        TakeOutOfOrder(items, *items[row]);
        if (static_cast<int>(row) < current)
            ++removedBeforeCurrent;
    }
    // Kept rows slide down over removed ones, whose items are destroyed by the overwrite or the
    // resize. Rows beyond the end of marked are kept.
    size_t kept = 0;
    for (size_t row = 0; row < items.size(); ++row)
        if (row >= marked.size() || !marked[row])
            items[kept++] = std::move(items[row]);
    items.resize(kept);
    // With current 3 and rows 0 and 2 marked, current becomes 1.
    if (current != -1)
        current -= removedBeforeCurrent;
}

CKnownPaths CollectKnownPaths(const CQueueItems& items)
{
    CKnownPaths known;
    for (const auto& item : items)
        AddKnownPath(known, *item);
    return known;
}

void AddKnownPath(CKnownPaths& known, const CQueueItem& item)
{
    known.emplace(item.pathKey, &item);
}

bool IsKnownPath(const CKnownPaths& known, const std::wstring& path)
{
    auto [first, last] = known.equal_range(PathKey(path));
    for (auto candidate = first; candidate != last; ++candidate)
        if (EqualsNoCase(candidate->second->path, path))
            return true;
    return false;
}
