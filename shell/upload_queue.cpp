#include "shell/upload_queue.h"

void CUploadQueue::PrepareToAdd()
{
    nextNumber = MaxQueueNumber(items);
    // Only a batch adds items, and it indexes each one: an index of another size has items
    // that were removed meanwhile.
    if (knownPaths.size() != items.size())
        knownPaths = CollectKnownPaths(items);
}

void CUploadQueue::EndBatch()
{
    knownPaths.clear();
}

bool CUploadQueue::AddItem(std::unique_ptr<CQueueItem> item)
{
    if (IsKnownPath(knownPaths, item->path))
        return false;
    item->queueNumber = ++nextNumber;
    items.push_back(std::move(item));
    AddKnownPath(knownPaths, *items.back());
    return true;
}

void CUploadQueue::Clear()
{
    items.clear();
    knownPaths.clear();
}
