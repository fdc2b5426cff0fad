// A batch of paths arriving at the window, dropped or handed over: queued, shown, summed up
// in a balloon and started.
#include "shell/main_window.h"

#include "settings/settings.h"
#include "shell/saved_queue.h"
#include "shell/service_accounts.h"
#include "util/paths.h"
#include "util/text.h"

void CMainWindow::ShowQueuedItems()
{
    // The new rows first: the sort moves the selection to rows beyond the old count.
    list.SetRowCount();
    if (!list.SortedByNumberAscending())
    {
        list.Sort();
        if (run.currentIndex != -1)
            run.currentIndex = queue.FindNextItem();
    }
}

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
    // A batch dropped while idle starts a fresh list of what is to be done: the files that
    // wait, were stopped or failed stay, and the new ones go behind them.
    if (!run.busy)
    {
        list.RemoveDone(run.currentIndex);
        UpdateUploadButton();
    }
    if (paths.empty())
    {
        SaveQueue(queue);
        return;
    }
    CServiceAccount account = CurrentAccount(GetSettings());
    const CUploadService& service = ServiceOf(account);
    int queued = 0, skipped = 0;
    queue.QueueBatch(
        paths,
        [&](const std::wstring& path, long long size) {
            std::wstring extension;
            ExtensionOf(path, extension);
            return service.AcceptsFile(account, extension, size);
        },
        queued, skipped);
    if (queued > 0)
        ShowQueuedItems();
    ShowBatchSummary(queued, skipped);
    SaveQueue(queue);
    if (queued > 0)
        StartQueuedItems();
}
