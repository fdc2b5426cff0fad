#include "protocol/documents_list/document_types.h"
#include "settings/settings.h"
#include "shell/main_window.h"
#include "shell/saved_queue.h"
#include "util/file_size.h"
#include "util/folder_walk.h"
#include "util/paths.h"
#include "util/text.h"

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

// Queues every file of the paths (folders walked) as one batch; returns how many files
// were skipped.
int QueueBatch(CMainWindow& window, const std::vector<std::wstring>& paths)
{
    CUploadList& list = window.list;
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
    return batch.skipped;
}

// New items join a list sorted otherwise in its order; the current item keeps number 1.
void ShowQueuedItems(CMainWindow& window)
{
    CUploadList& list = window.list;
    // The new rows first: the sort moves the selection to rows beyond the old count.
    list.SetRowCount();
    if (!list.SortedByNumberAscending())
    {
        list.Sort();
        if (window.currentIndex != -1)
            window.currentIndex = list.FindNextItem();
    }
}

void ShowBatchSummary(CMainWindow& window, int queued, int skipped)
{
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
}

// Without an account the settings open first; a running job goes on, otherwise a run starts.
void StartQueuedItems(CMainWindow& window)
{
    CSettings& settings = GetSettings();
    bool signedIn = settings.service == SERVICE_DRIVE ? !settings.driveRefreshToken.empty()
                                                      : !settings.googleUser.empty() && !settings.password.empty();
    if (!signedIn && window.OnSettingsCommand() != IDOK)
    {
        window.UpdateUploadButton(); // the files wait for Upload
        return;
    }
    int next = window.busy ? -1 : window.list.FindNextItem();
    if (next != -1)
        window.StartRun(next);
    else
        window.UpdateUploadButton();
}
} // namespace

void CUploadList::BeginBatch()
{
    duplicateCheckCount = static_cast<unsigned>(items.size());
    nextNumber = MaxQueueNumber(items);
    knownPaths = CollectKnownPaths(items);
}

void CUploadList::EndBatch()
{
    knownPaths.clear();
}

bool CUploadList::AddItem(const std::wstring& path, int baseLength, long long size)
{
    if (IsKnownPath(knownPaths, path))
        return false;
    items.push_back(std::make_unique<CQueueItem>(++nextNumber, path, baseLength, size));
    AddKnownPath(knownPaths, *items.back());
    return true;
}

void CUploadList::ClearQueue()
{
    items.clear();
}

void CUploadList::RenumberAfterFinish()
{
    if (TakeOutNextItem(items))
        RedrawVisibleRows();
}

bool TryQueueFile(CMainWindow& window, const std::wstring& path, int baseLength)
{
    long long size = -1;
    if (!MeasureFile(path, size))
        size = -1;
    std::wstring extension;
    ExtensionOf(path, extension);
    // Without a premium account every upload is converted, and the documents service
    // converts only the listed types up to their limits. The Drive service takes any file.
    const CSettings& settings = GetSettings();
    if (settings.service != SERVICE_DRIVE && !settings.googlePremier && !IsConvertible(extension, size))
        return false;
    if (!window.list.AddItem(path, baseLength, size))
        return false;
    ++window.queuedInBatch;
    return true;
}

void AddFiles(CMainWindow& window, const std::vector<std::wstring>& paths)
{
    if (!window.busy)
        window.ClearList();
    if (paths.empty())
    {
        SaveQueue(window.list);
        return;
    }
    int skipped = QueueBatch(window, paths);
    int queued = window.queuedInBatch;
    if (queued > 0)
        ShowQueuedItems(window);
    ShowBatchSummary(window, queued, skipped);
    SaveQueue(window.list);
    if (queued > 0)
        StartQueuedItems(window);
}
