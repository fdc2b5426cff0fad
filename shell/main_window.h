// The application's one top-level window: a toolbar over the upload list, the tray icon,
// and the target of drops, hand-offs, job completions, the status timer and all commands.
// Closing it hides it; only the Exit command ends the application.
#pragma once

#include "engine/upload_job.h"
#include "resources/resource.h"
#include "shell/handoff.h"
#include "shell/upload_list.h"
#include "tray/system_tray.h"
#include "util/scoped.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

inline constexpr UINT_PTR STATUS_TIMER_ID = 12345;
// Ends the wait before a failed file is tried again.
inline constexpr UINT_PTR RETRY_TIMER_ID = 12346;
// Writes the saved queue that uploaded files left while the run went on.
inline constexpr UINT_PTR SAVE_TIMER_ID = 12347;

struct CJobResult;

// Images of the toolbar bitmap (131) by strip position.
enum
{
    TOOLBAR_IMAGE_UPLOAD = 0,
    TOOLBAR_IMAGE_STOP = 1,
    TOOLBAR_IMAGE_CLEAR_LIST = 2,
    TOOLBAR_IMAGE_SETTINGS = 3,
    TOOLBAR_IMAGE_EXIT = 4,
};

class CMainWindow
{
public:
    HWND hwnd = nullptr;
    UINT handoffMessage = 0;
    CUploadList list;
    int queuedInBatch = 0;
    CSystemTray tray;
    bool busy = false;
    HIMAGELIST toolbarImages = nullptr;
    HWND hwndToolbar = nullptr;
    int currentIndex = -1;
    int retries = 0;
    bool waitingToRetry = false; // busy, between two attempts of the current item
    bool queueSaveDue = false;   // SAVE_TIMER_ID runs
    int failedCount = 0;
    int succeededCount = 0;
    std::wstring convertTip;
    std::wstring cachedFolderId;
    std::wstring lastRemotePath;
    UINT dpi = 96;  // of the monitor the window is on
    CGdiObject font; // the controls' font when the window's DPI is not the system's
    // The folder tree and the listing of the last folder, for the rest of the run.
    CFolderCache folderCache;
    // Hand-off copies posted to this window and not yet handled (shell/handoff.h).
    std::vector<std::unique_ptr<CHandoffCopy>> postedHandoffs;

    CMainWindow();
    ~CMainWindow();
    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    bool Create(HINSTANCE instance, int showCommand);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnSettingsCommand();
    void UpdateTitle();

    // The upload run.
    void OnUploadCommand();
    void OnStatusTimer();
    void OnRetryTimer();
    // stop: the run ends here, whatever the job's outcome.
    void OnJobDone(bool stop);
    void OnRetryCommand();
    // A new run from the item at index.
    void StartRun(int index);
    void StartItem(int index);
    void StartNextOrFinish();
    // No item is current any more; the run's summary balloon.
    void EndRun();
    void FinishRun();
    void SetCurrentStatus(const std::wstring& text, int status, int progress = 0);
    // The saved queue is written whole, so a write after each of many uploaded files would
    // cost the run time in proportion to the files still waiting; within a run an upload's
    // outcome waits for the timer, which writes the outcomes of that time together.
    void SaveQueueSoon();
    // Also the timer's end: the write that was due is done.
    void SaveQueueNow();
    // Also the tray tip: "Uploading N of M: NAME" while busy, else the product title.
    void UpdateUploadButton();
    void UpdateTrayTip();
    void ResetRunCounters();
    // Empties the queue and the list.
    void ClearList();
    void WaitToRetry(const std::wstring& failure);
    void StopRetryWait();

    // Toolbar state and text of one button.
    BYTE GetButtonState(int command) const;
    void SetButtonState(int command, BYTE state) const;
    void SetButtonText(int command, std::wstring text) const;

private:
    void InitWindow(HINSTANCE instance);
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
    LRESULT OnNotify(NMHDR& header);
    // Delete removes the selected rows as the menu's entry does; Ctrl+A selects every row.
    void OnListKey(WORD key);
    void OnClose();
    void OnDestroy();
    // Stores the window's normal rectangle and the column widths for the next start.
    void RememberGeometry();
    void OnExitCommand();
    void OnClearListCommand();
    void OnConvertCommand();
    void OnDropFiles(HDROP drop);
    bool OnCommand(int command);
    // Yes/No/Cancel with the product caption; only Yes proceeds.
    bool AskToAbort(const wchar_t* question);
    // While a job runs, asks the question and on Yes stops the run. False when the run goes on.
    bool ConfirmStopRun(const wchar_t* question);
    void OnJobSucceeded(int stage, const std::wstring& title, bool stop);
    void OnJobStopped();
    void OnJobFailed(const CJobResult& result, int stage, int percent, bool stop);

    HINSTANCE instance = nullptr;
};

// The one main window of the process.
CMainWindow& GetMainWindow();

// The text the status column shows for a job's stage.
std::wstring StageText(int stage, int percent);

// The queue (upload_queue.cpp): a batch of dropped or handed-over paths, files or folders.
void AddFiles(CMainWindow& window, const std::vector<std::wstring>& paths);
bool TryQueueFile(CMainWindow& window, const std::wstring& path, int baseLength);
