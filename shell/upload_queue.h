// The upload queue: the queued files in the rows' order, the numbering that fixes the upload
// order (the rules of queue_rules.h), and the queueing of a batch of dropped or handed-over
// paths. It knows no window: the list shows it, the run uploads from it.
#pragma once

#include "shell/queue_rules.h"

#include <functional>
#include <string>
#include <vector>

// Whether the account takes a file of this path and size (-1: unknown).
using CFileFilter = std::function<bool(const std::wstring& path, long long size)>;

class CUploadQueue
{
public:
    CQueueItems items;
    unsigned nextNumber = 0;          // the largest number handed out in the current batch
    unsigned duplicateCheckCount = 0; // items that existed when the current batch began
    // Every item while a batch is queued, those of the batch included.
    CKnownPaths knownPaths;

    // A batch begins: the items now in the queue are the ones its paths are compared with,
    // and its numbers follow every number in use.
    void BeginBatch();
    void EndBatch();
    // False for a duplicate of an item already queued, in an earlier batch or in this one
    // (a folder and a file inside it, dropped together).
    bool AddItem(const std::wstring& path, int baseLength, long long size);
    // Every file of the paths (folders walked), as one batch: queued counts the files
    // added, skipped those refused (missing, duplicates, or not taken by accepts).
    void QueueBatch(const std::vector<std::wstring>& paths, const CFileFilter& accepts, int& queued, int& skipped);
    void Clear();
    // The item numbered 1 leaves the upload order (uploaded, or failed for good).
    bool TakeOutNext() { return TakeOutNextItem(items); }
    int FindNextItem() const { return ::FindNextItem(items); } // the item numbered 1, or -1
};
