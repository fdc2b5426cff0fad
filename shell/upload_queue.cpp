#include "protocol/document_types.h"
#include "settings/settings.h"
#include "shell/main_window.h"
#include "shell/saved_queue.h"
#include "util/file_size.h"
#include "util/folder_walk.h"
#include "util/paths.h"
#include "util/text.h"

#include <algorithm>

namespace
{
struct CFolderBatch
{
    CMainWindow* window;
    int baseLength;
    int skipped;
};

// The walk never stops early: every file of a dropped folder is tried.
int QueueFolderFile(void* context, const std::wstring& path)
{
    auto& batch = *static_cast<CFolderBatch*>(context);
    if (!TryQueueFile(*batch.window, path, batch.baseLength))
        ++batch.skipped;
    return 1;
}

void ForEachFile(CFolderBatch& batch, const std::wstring& folder)
{
    WalkFolder(folder, {QueueFolderFile, &batch, 1});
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

void CUploadList::BeginBatch()
{
    duplicateCheckCount = static_cast<unsigned>(items.size());
    MaxQueueNumber();
    knownPaths.clear();
    for (const auto& item : items)
        knownPaths.emplace(NoCaseKey(item->path), item.get());
}

void CUploadList::EndBatch()
{
    knownPaths.clear();
}

bool CUploadList::AddItem(const std::wstring& path, int baseLength, long long size)
{
    std::string key = NoCaseKey(path);
    auto [first, last] = knownPaths.equal_range(key);
    for (auto candidate = first; candidate != last; ++candidate)
        if (EqualsNoCase(candidate->second->path, path))
            return false;
    items.push_back(std::make_unique<CQueueItem>(++nextNumber, path, baseLength, size));
    knownPaths.emplace(std::move(key), items.back().get());
    return true;
}

void CUploadList::ClearQueue()
{
    items.clear();
}

unsigned CUploadList::MaxQueueNumber()
{
    nextNumber = 0;
    for (const auto& item : items)
        nextNumber = std::max(nextNumber, item->queueNumber);
    return nextNumber;
}

void CUploadList::TakeOutOfOrder(CQueueItem& item)
{
    unsigned old = item.queueNumber;
    if (old == 0)
        return;
    for (const auto& other : items)
    {
        if (other->queueNumber > old)
        {
            --other->queueNumber;
            other->numberTextValid = false;
        }
    }
    item.queueNumber = 0;
    item.numberTextValid = false;
}

void CUploadList::RenumberAfterFinish()
{
    int first = FindNextItem();
    if (first == -1)
        return;
    TakeOutOfOrder(*items[first]);
    RedrawVisibleRows();
}

int CUploadList::FindNextItem() const
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->queueNumber == 1)
            return static_cast<int>(i);
    return -1;
}

bool TryQueueFile(CMainWindow& window, const std::wstring& path, int baseLength)
{
    long long size = -1;
    if (!MeasureFile(path, size))
        size = -1;
    std::wstring extension;
    ExtensionOf(path, extension);
    // Without a premium account every upload is converted, and the service converts only
    // the listed types up to their limits.
    if (!GetSettings().googlePremier && !IsConvertible(extension, size))
        return false;
    if (!window.list.AddItem(path, baseLength, size))
        return false;
    ++window.queuedInBatch;
    return true;
}

void AddFiles(CMainWindow& window, const std::vector<std::wstring>& paths)
{
    CUploadList& list = window.list;
    if (!window.busy)
    {
        SendMessageW(list.hwndList, LVM_DELETEALLITEMS, 0, 0);
        list.ClearQueue();
        window.currentIndex = -1;
        window.UpdateUploadButton();
    }
    if (paths.empty())
    {
        SaveQueue(list);
        return;
    }

    std::wstring base = DirectoryOf(paths.front());
    CFolderBatch batch = {&window, 0, 0};
    list.BeginBatch();
    window.queuedInBatch = 0;

    for (const std::wstring& path : paths)
    {
        batch.baseLength = BaseLengthOf(path, base);
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES)
            ++batch.skipped;
        else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            ForEachFile(batch, path);
        else if (!TryQueueFile(window, path, batch.baseLength))
            ++batch.skipped;
    }

    list.EndBatch();
    int queued = window.queuedInBatch;
    int skipped = batch.skipped;
    if (queued > 0)
    {
        // The new rows first: the sort moves the selection to rows beyond the old count.
        list.SetRowCount();
        if (!list.SortedByNumberAscending())
        {
            list.Sort();
            if (window.currentIndex != -1)
                window.currentIndex = list.FindNextItem();
        }
    }

    std::wstring summary;
    DWORD icon = NIIF_WARNING;
    if (queued == 0)
    {
        summary = FormatText(L"No files were queued\n%1 file(s) skipped because of file type/size restrictions or to "
                             L"avoid duplicate entries",
                             IntToText(skipped));
    }
    else if (skipped == 0)
    {
        summary = FormatText(L"%1 file(s) queued for upload", IntToText(queued));
        icon = NIIF_INFO;
    }
    else
    {
        summary = FormatText(L"%1 file(s) out of %2 queued.\n%3 file(s) skipped because or file type/size "
                             L"restrictions or to avoid duplicate entries",
                             IntToText(queued), IntToText(queued + skipped), IntToText(skipped));
    }
    window.tray.ShowInfoBalloon(summary, icon);
    SaveQueue(list);

    if (queued == 0)
        return;
    CSettings& settings = GetSettings();
    if ((settings.googleUser.empty() || settings.password.empty()) && window.OnSettingsCommand() != IDOK)
    {
        window.UpdateUploadButton(); // the files wait for Upload
        return;
    }
    if (window.busy)
    {
        window.UpdateUploadButton();
        return;
    }
    int next = list.FindNextItem();
    if (next == -1)
    {
        window.UpdateUploadButton();
        return;
    }
    window.ResetRunCounters();
    window.StartItem(next);
}
