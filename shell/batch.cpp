// A batch of paths arriving at the window, dropped or handed over: walked, queued slice by
// slice as its files are found, shown, summed up in a balloon and started.
#include "shell/main_window.h"

#include "settings/settings.h"
#include "shell/service_accounts.h"
#include "util/paths.h"
#include "util/text.h"

namespace
{
// A slice adds at most this many files, and stops sooner once this long has passed: the
// window answers between slices.
constexpr size_t SLICE_FILES = 4000;
constexpr ULONGLONG SLICE_MS = 30;

// 3200 as "3,200".
std::wstring GroupedCount(int count)
{
    std::wstring digits = IntToText(count), text;
    for (size_t i = 0; i < digits.size(); ++i)
    {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            text += L',';
        text += digits[i];
    }
    return text;
}
} // namespace

void CMainWindow::ShowBatchSummary(int queued, int skipped)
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
    tray.ShowInfoBalloon(summary, icon);
}

void CMainWindow::StartQueuedItems()
{
    // Without an account the settings open first; a running job goes on, otherwise a run starts.
    CServiceAccount account = CurrentAccount(GetSettings());
    if (!ServiceOf(account).AccountReady(account) && OnSettingsCommand(FormatText(AccountReason(GetSettings()))) != IDOK)
    {
        UpdateUploadButton(); // the files wait for Upload
        return;
    }
    int next = run.busy ? -1 : queue.FindNextItem();
    if (next != -1)
        run.Start(next);
    else
        UpdateUploadButton();
}

void CMainWindow::AddFiles(const std::vector<std::wstring>& paths)
{
    walk.Add(paths);
}

bool CMainWindow::Adding()
{
    return batch.open || !found.empty() || walk.Busy();
}

void CMainWindow::BeginBatch()
{
    // A batch begun while idle starts a fresh list of what is to be done: the files that
    // wait, were stopped or failed stay, and the new ones go behind them.
    if (!run.busy)
    {
        list.RemoveDone(run.currentIndex);
        UpdateUploadButton();
    }
    batch = {};
    batch.open = true;
}

void CMainWindow::FinishBatch()
{
    queue.EndBatch();
    batch.open = false;
    if (batch.queued > 0 && !list.SortedByNumberAscending())
    {
        list.Sort();
        if (run.currentIndex != -1)
            run.currentIndex = queue.FindNextItem();
    }
    ShowBatchSummary(batch.queued, batch.skipped);
    writer.Save(queue);
    if (batch.queued > 0 && !batch.runStopped)
        StartQueuedItems();
    else
        UpdateUploadButton();
}

void CMainWindow::OnFilesFound()
{
    // The settings may open at a batch's end; the messages their dialog dispatches meanwhile
    // wait for the slice that carries on after it.
    if (finishingBatch)
        return;
    for (CFound& entry : walk.Take())
        found.push_back(std::move(entry));
    int queuedBefore = batch.open ? batch.queued : 0;
    ULONGLONG started = GetTickCount64();
    CServiceAccount account = CurrentAccount(GetSettings());
    const CUploadService& service = ServiceOf(account);
    bool ended = false, prepared = false;
    for (size_t added = 0; !found.empty() && added < SLICE_FILES; ++added)
    {
        if (added % 256 == 0 && added != 0 && GetTickCount64() - started >= SLICE_MS)
            break;
        CFound entry = std::move(found.front());
        found.pop_front();
        if (!batch.open)
            BeginBatch();
        // The run and the user may have changed the queue since the last slice.
        if (!prepared)
            queue.PrepareToAdd();
        prepared = true;
        if (entry.item == nullptr)
        {
            batch.skipped += entry.skipped;
            ended = true;
            break;
        }
        std::wstring extension;
        ExtensionOf(entry.item->path, extension);
        if (service.AcceptsFile(account, extension, entry.item->size) && queue.AddItem(std::move(entry.item)))
            ++batch.queued;
        else
            ++batch.skipped;
    }
    if (batch.queued != queuedBefore)
        list.AppendRows();
    if (ended)
    {
        finishingBatch = true;
        FinishBatch();
        finishingBatch = false;
    }
    else
        UpdateDetails();
    // The walk posts again when it hands over more; a batch's end may have let one of its
    // messages pass while the settings were open.
    if (!found.empty() || (ended && walk.Busy()))
        PostMessageW(hwnd, WM_APP_FILESFOUND, 0, 0);
}

std::wstring CMainWindow::AddingText() const
{
    return batch.open ? FormatText(L"Adding %1 files...", GroupedCount(batch.queued)) : std::wstring();
}
