// The upload queue: the queued files in the rows' order, the numbering that fixes the upload
// order (the rules of queue_rules.h), and the adding of a batch's files. It knows no window:
// the list shows it, the run uploads from it, and the batch walk finds what is added.
#pragma once

#include "shell/queue_rules.h"

#include <memory>

class CUploadQueue
{
public:
    CQueueItems items;
    unsigned nextNumber = 0; // the largest number handed out in the current batch
    // Every item while a batch is added, those of the batch included.
    CKnownPaths knownPaths;

    // Before a batch's files are added, at its start and again after each pause in which the
    // run or the user may have changed the queue: the numbers follow every number in use, and
    // the paths are compared with every item.
    void PrepareToAdd();
    // The batch's end: the index of paths is let go.
    void EndBatch();
    // The item joins the upload order behind every other; false (and nothing added) for a
    // duplicate of an item already queued, in an earlier batch or in this one (a folder and a
    // file inside it, dropped together).
    bool AddItem(std::unique_ptr<CQueueItem> item);
    void Clear();
    // The item numbered 1 leaves the upload order (uploaded, or failed for good).
    bool TakeOutNext() { return TakeOutNextItem(items, lastFound); }
    // The item numbered 1, or -1; a run of many thousand files finds it near the last one.
    int FindNextItem() const
    {
        int found = ::FindNextItem(items, lastFound);
        lastFound = found == -1 ? 0 : static_cast<size_t>(found);
        return found;
    }

private:
    mutable size_t lastFound = 0;
};
