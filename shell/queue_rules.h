// The rules of the upload order over the queue's items alone: which item runs next, how the
// numbers close up when an item leaves the order, where retried items go, and which paths
// of a batch duplicate queued items. The list and the window keep no rule of their own.
#pragma once

#include "shell/queue_item.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using CQueueItems = std::vector<std::unique_ptr<CQueueItem>>;

// The largest number in use; 0 when no item is in the order.
unsigned MaxQueueNumber(const CQueueItems& items);
// The index of the item numbered 1, or -1; looked for from the index given on, then from
// the start (the next item mostly follows the last one).
int FindNextItem(const CQueueItems& items, size_t from = 0);
// Number 0 for the item, every greater number one lower.
void TakeOutOfOrder(CQueueItems& items, CQueueItem& item);
// The item numbered 1 leaves the order (uploaded, or failed for good); false without one.
// from: as for FindNextItem.
bool TakeOutNextItem(CQueueItems& items, size_t from = 0);
// The rows (ascending, not empty) leave their places and join the order again behind every
// waiting item, in row order, as pending. True when nothing else was waiting: the first of
// the rows is then the one to start.
bool RequeueItems(CQueueItems& items, const std::vector<int>& rows);
// Removes the marked rows, each taken out of the order first; current (-1: none) follows
// its item to its new row.
void RemoveItems(CQueueItems& items, const std::vector<bool>& marked, int& current);

// The queued items by a hash of their paths' case-insensitive keys: a new path is compared
// only with the items of the same hash, not with every item, and the index holds no copy of
// the paths.
using CKnownPaths = std::unordered_multimap<size_t, const CQueueItem*>;
CKnownPaths CollectKnownPaths(const CQueueItems& items);
void AddKnownPath(CKnownPaths& known, const CQueueItem& item);
// True when a known item has the path, compared without regard to case.
bool IsKnownPath(const CKnownPaths& known, const std::wstring& path);
