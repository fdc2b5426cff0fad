// The real main window in the test's own process (Wine carries no WM_NOTIFY between
// processes), on a private HKEY_CURRENT_USER, with the emulator as the service.
#pragma once

#include "engine/upload_job.h"
#include "settings/settings.h"
#include "shell/main_window.h"
#include "tests/support/gui.h"
#include "tests/support/service_fixture.h"
#include "tests/support/test_registry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MainWindowTest : public ServiceTest
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window with the stored settings (call again after changing them).
    void OpenWindow(int showCommand = SW_SHOW);
    void CloseWindow();
    // Stores the account as a confirmed settings dialog would, and loads the settings.
    void StoreAccount(const std::wstring& user, const std::wstring& password, int premier = 0);
    // The waits before retries, in percent of their normal length (0 in every test that
    // does not set it).
    void ScaleRetryWaits(DWORD percent);
    // The Drive service chosen and signed in as the settings store it (hosts, client and a
    // refresh token of the emulator's test account, a hundredth of the back-off), without
    // the browser; then read as at start-up. The refresh token is returned.
    std::wstring StoreDriveAccount();
    // "DriveBackoffPercent", which the program never writes.
    void ScaleBackOff(DWORD percent);
    // The file that keeps the queue across restarts, in the test's own local application
    // data folder (set where Windows looks for the user's folders).
    std::wstring QueueFile() const { return localAppData + L"\\Paperlift\\queue.json"; }

    // Returns once the files are in the list (the batch summed up and started).
    void Drop(const std::vector<std::wstring>& paths);
    // Dispatches messages until every batch handed over or dropped is in the list.
    void WaitForAdded();
    void Command(int id);
    // Dispatches messages until the run has ended (nothing busy for a moment), calling
    // onPump between rounds of messages.
    bool WaitForRunEnd(DWORD timeoutMs = 60000, const std::function<void()>& onPump = nullptr);
    // Dispatches messages until the emulator has received a request containing the text
    // ("METHOD path"), e.g. "POST /feeds" for an upload under way.
    bool WaitForRequest(const std::string& part, DWORD timeoutMs = 30000);
    // "METHOD path" of the emulator's log, in arrival order.
    std::vector<std::string> Requests();

    int Rows();
    // A cell's text and a row's image, asked of the list control as it asks when painting.
    std::wstring Cell(int row, int column);
    int RowImage(int row);
    // "number file status" of every row.
    std::vector<std::wstring> RowSummaries();
    // A toolbar button's text as the user reads it, without the access key's "&".
    std::wstring ButtonText(int command);
    bool ButtonEnabled(int command);
    void SelectRows(const std::vector<int>& rows);

    std::unique_ptr<CMainWindow> window;
    std::wstring localAppData;
    // The settings as stored, for what the program never writes and to see what it wrote.
    CUserKey settingsKey{SETTINGS_KEY};
};
