// Add files... and Add folder...: the system's own dialog, driven as a user drives it, queues
// what it returns exactly as a drop of the same paths would.
#include "tests/shell/window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
constexpr int FILE_NAME_BOX = 1152; // the dialog's "File name:" box

// Types the text into the dialog's name box and presses its Open button.
void TypeAndOpen(HWND dialog, const std::wstring& text)
{
    SendDlgItemMessageW(dialog, FILE_NAME_BOX, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    PressButton(dialog, IDOK);
    Sleep(500);
}

class AddFilesTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        OpenWindow();
    }
};
} // namespace

TEST_F(AddFilesTest, TheChosenFilesAreQueuedAndUploaded)
{
    files.Write(L"Picked\\a.doc", "a");
    files.Write(L"Picked\\b.doc", "b");
    files.Write(L"Picked\\left out.doc", "c");
    CDialogAnswer choose(L"Add files", [&](HWND dialog) {
        TypeAndOpen(dialog, files.Path(L"Picked")); // into the folder, as typing a path does
        TypeAndOpen(dialog, L"\"a.doc\" \"b.doc\"");
    });
    Command(ID_ADD_FILES);
    ASSERT_TRUE(choose.Answered());
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* b.doc Uploaded"}));
    EXPECT_EQ(window->tray.lastBalloonText, L"Upload completed successfully\n2 uploaded, 0 already there, 0 failed");
}

TEST_F(AddFilesTest, AChosenFolderIsQueuedWithItsTree)
{
    files.Write(L"Reports\\2026\\q1.doc", "1");
    files.Write(L"Reports\\summary.doc", "s");
    CDialogAnswer choose(L"Add folder", [&](HWND dialog) {
        TypeAndOpen(dialog, files.Path(L"Reports")); // into it, then that folder chosen
        TypeAndOpen(dialog, L"");
    });
    Command(ID_ADD_FOLDER);
    ASSERT_TRUE(choose.Answered());
    ASSERT_TRUE(WaitForRunEnd());
    std::vector<std::wstring> rows = RowSummaries();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, std::vector<std::wstring>({L"* q1.doc Uploaded", L"* summary.doc Uploaded"}));
    // The folders are made as for a drop of the same folder.
    std::vector<std::string> folders;
    CJson state = emulator.State(EMULATOR_ACCOUNT);
    for (const CJson& folder : state["folders"].AsArray())
        folders.push_back(folder["title"].AsString());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, std::vector<std::string>({"2026", "Reports"}));
}

TEST_F(AddFilesTest, ACancelledDialogQueuesNothing)
{
    files.Write(L"a.doc", "a");
    CDialogAnswer cancel(L"Add files", [](HWND dialog) { PressButton(dialog, IDCANCEL); });
    Command(ID_ADD_FILES);
    ASSERT_TRUE(cancel.Answered());
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(window->run.busy);
}
