// The application's one top-level window: a toolbar over the upload list, the tray icon,
// and the target of drops, hand-offs, job completions, the status timer and all commands.
// Closing it hides it; only the Exit command ends the application.
#pragma once

#include "resources/resource.h"
#include "shell/batch_walk.h"
#include "shell/details_pane.h"
#include "shell/dpi.h"
#include "shell/handoff.h"
#include "shell/network_watch.h"
#include "shell/saved_queue.h"
#include "shell/upload_list.h"
#include "shell/upload_queue.h"
#include "shell/upload_run.h"
#include "tray/system_tray.h"
#include "util/scoped.h"

#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

// Images of the toolbar bitmap (131) by strip position.
enum
{
    TOOLBAR_IMAGE_UPLOAD = 0,
    TOOLBAR_IMAGE_STOP = 1,
    TOOLBAR_IMAGE_CLEAR_LIST = 2,
    TOOLBAR_IMAGE_SETTINGS = 3,
    TOOLBAR_IMAGE_EXIT = 4,
    TOOLBAR_IMAGE_ADD = 5,
};

// The window keeps the queue, the list that shows it and the run that uploads from it; it
// forwards its commands, timers and messages to them.
class CMainWindow
{
  public:
    HWND hwnd = nullptr;
    UINT handoffMessage = 0;
    CUploadQueue queue;
    CUploadList list{queue};
    CIcon trayIdleIcon; // the tray's first icon, kept while the tray shows it
    CSystemTray tray;
    CQueueWriter writer;
    CUploadRun run{queue, list, tray, writer};
    CDetailsPane details;
    CNetworkWatch networkWatch;
    CImageList toolbarImages;
    HWND hwndToolbar = nullptr;
    std::wstring convertTip;
    UINT dpi = 96;   // of the monitor the window is on
    CGdiObject font; // the controls' font when the window's DPI is not the system's
    // Hand-off copies posted to this window and not yet handled (shell/handoff.h).
    std::vector<std::unique_ptr<CHandoffCopy>> postedHandoffs;
    // The batches' files as they are found, and those taken from the walk and not yet added.
    CBatchWalk walk;
    std::deque<CFound> found;
    // The batch whose files are being added.
    struct CBatchProgress
    {
        bool open = false;
        int queued = 0;
        int skipped = 0;
        bool runStopped = false; // the user stopped the run meanwhile: the batch starts none
    } batch;

    CMainWindow();
    ~CMainWindow();
    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    bool Create(HINSTANCE instance, int showCommand);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // reason: why the dialog opens by itself (shown at its top); empty when asked for.
    INT_PTR OnSettingsCommand(const std::wstring& reason = std::wstring());
    void UpdateTitle();

    // A batch of dropped or handed-over paths, files or folders, walked off the window's
    // thread behind the batches before it. Its files are queued as they are found, behind the
    // files that wait (while idle, the rows of files done leave first); once all are there
    // it is summed up in a balloon and started unless a run goes on (without an account the
    // settings open first).
    void AddFiles(const std::vector<std::wstring>& paths);
    // WM_APP_FILESFOUND: one slice of the found files joins the queue; a later message
    // carries on with the rest.
    void OnFilesFound();
    // A batch is walked or waits, or its files are not all in the list yet.
    bool Adding();
    void OnUploadCommand();
    void OnRetryCommand();
    // Every failed row waits again, and a run starts unless one goes on.
    void OnRetryFailedCommand();
    // The details of the selected row (or the running one) and the run's totals.
    void UpdateDetails();
    // Open online, Copy link (of an uploaded or matched row) and Show in folder, for the
    // selected row.
    void OnRowPlaceCommand(int command);
    // Also Retry failed, the tray tip (the run's, while busy, else the product title), the
    // details and the totals.
    void UpdateUploadButton();
    // Empties the queue and the list.
    void ClearList();

    // Toolbar state and text of one button.
    BYTE GetButtonState(int command) const;
    void SetButtonState(int command, BYTE state) const;
    void SetButtonText(int command, std::wstring text) const;

  private:
    void InitWindow(HINSTANCE instance);
    // The window's size for its DPI (remembered: scaled from the DPI it was left at, moved
    // into the work area), at least the least size it takes.
    void FitToDpi(bool remembered);
    // The files left from the last session, or a balloon when their file was set aside.
    void RestoreSavedQueue();
    void CreateToolbar(HINSTANCE instance);
    void KeepUploadButtonWidth();
    void OnSize();
    // The window moved to a monitor of another DPI: the controls, their images and the
    // columns are scaled, and the window takes the rectangle the platform suggests.
    void OnDpiChanged(UINT newDpi, const RECT& suggested);
    void SetControlFont();
    void OnGetMinMaxInfo(MINMAXINFO& limits) const;
    // A button shown may need more room than the window has: it grows to its least size.
    void KeepToolbarWhole();
    LRESULT OnNotify(NMHDR& header);
    // Delete removes the selected rows as the menu's entry does; Ctrl+A selects every row.
    void OnListKey(WORD key);
    void OnClose();
    // Alt and the key: the toolbar's button of that access key pressed; false for no button.
    bool OnAccessKey(wchar_t key);
    // Pause while a run goes on, Resume after a pause, neither otherwise.
    void PrepareTrayMenu(HMENU menu);
    void OnDestroy();
    // The flags, the window's place and columns, and the saved queue, for the next start.
    void KeepForNextStart();
    // Stores the window's normal rectangle and the column widths for the next start.
    void RememberGeometry();
    void OnExitCommand();
    void OnClearListCommand();
    void OnConvertCommand();
    void OnDropFiles(HDROP drop);
    // Add files... or Add folder...: the system's dialog, and what it returns queued as a drop.
    void OnAddCommand(bool folders);
    // The Add button's arrow: its menu of both commands under it.
    void ShowAddMenu(const RECT& button);
    bool OnCommand(int command);
    // Yes/No/Cancel with the product caption; only Yes proceeds.
    bool AskToAbort(const wchar_t* question);
    // While a job runs, asks the question and on Yes stops the run. False when the run goes on.
    bool ConfirmStopRun(const wchar_t* question);
    void BeginBatch();
    // All of the batch's files are in the list: sorted into a list sorted otherwise (the
    // current item keeps number 1), summed up, saved and started.
    void FinishBatch();
    // "Adding 3,200 files..." while a batch is added, before the run's totals.
    std::wstring AddingText() const;
    void ShowBatchSummary(int queued, int skipped);
    void StartQueuedItems();

    HINSTANCE instance = nullptr;
    bool finishingBatch = false;
};

// The one main window of the process.
CMainWindow& GetMainWindow();
