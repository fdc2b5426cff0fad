#include "shell/upload_queue.h"

#include "util/file_size.h"
#include "util/folder_walk.h"
#include "util/paths.h"

#include <windows.h>

namespace
{
struct CFolderBatch
{
    CUploadQueue* queue;
    const CFileFilter* accepts;
    int baseLength;
    int queued;
    int skipped;
};

bool QueueFile(CFolderBatch& batch, const std::wstring& path)
{
    long long size = -1;
    if (!MeasureFile(path, size))
        size = -1;
    if (!(*batch.accepts)(path, size) || !batch.queue->AddItem(path, batch.baseLength, size))
        return false;
    ++batch.queued;
    return true;
}

// The walk never stops early: every file of a dropped folder is tried.
int QueueFolderFile(void* context, const std::wstring& path)
{
    auto& batch = *static_cast<CFolderBatch*>(context);
    if (!QueueFile(batch, path))
        ++batch.skipped;
    return 1;
}

// The length of the folder that the batch's remote paths begin after: the first path's
// folder, or for a path outside it, the path's own folder (as if it came on its own).
int BaseLengthOf(const std::wstring& path, const std::wstring& batchBase)
{
    std::wstring base = batchBase;
    if (base.empty() || !StartsWithNoCase(base + L"\\", path))
        base = DirectoryOf(path);
    return base.empty() ? 0 : static_cast<int>(base.size()) + 1;
}
} // namespace

void CUploadQueue::BeginBatch()
{
    duplicateCheckCount = static_cast<unsigned>(items.size());
    nextNumber = MaxQueueNumber(items);
    knownPaths = CollectKnownPaths(items);
}

void CUploadQueue::EndBatch()
{
    knownPaths.clear();
}

bool CUploadQueue::AddItem(const std::wstring& path, int baseLength, long long size)
{
    if (IsKnownPath(knownPaths, path))
        return false;
    items.push_back(std::make_unique<CQueueItem>(++nextNumber, path, baseLength, size));
    AddKnownPath(knownPaths, *items.back());
    return true;
}

void CUploadQueue::QueueBatch(const std::vector<std::wstring>& paths, const CFileFilter& accepts, int& queued,
                              int& skipped)
{
    std::wstring base = paths.empty() ? std::wstring() : DirectoryOf(WithoutTrailingSeparators(paths.front()));
    CFolderBatch batch = {this, &accepts, 0, 0, 0};
    BeginBatch();
    for (const std::wstring& given : paths)
    {
        std::wstring path = WithoutTrailingSeparators(given);
        batch.baseLength = BaseLengthOf(path, base);
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES)
            ++batch.skipped;
        else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            WalkFolder(path, {QueueFolderFile, &batch, 1});
        else if (!QueueFile(batch, path))
            ++batch.skipped;
    }
    EndBatch();
    queued = batch.queued;
    skipped = batch.skipped;
}

void CUploadQueue::Clear()
{
    items.clear();
}
