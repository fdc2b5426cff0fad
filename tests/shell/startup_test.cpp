#include "settings/settings.h"
#include "handoff/handoff_block.h"
#include "shell/startup.h"
#include "tests/support/scratch_registry.h"
#include "tests/support/test_registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace
{
// Only a bound for a program that never gets going or never ends: the waits end as soon
// as it does.
constexpr DWORD PROCESS_LIMIT_MS = 60000;

// The program of this build, as Wine sees the Linux path.
std::wstring ProgramPath()
{
    std::string linuxPath = PAPERLIFT_EXE;
    std::wstring path = L"Z:";
    // Wine maps the Linux root to drive Z:, so /build/app.exe becomes Z:\build\app.exe.
    for (char c : linuxPath)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// These tests start the real program, which uses the prefix's own settings key.
class StartupTest : public testing::Test
{
protected:
    void SetUp() override { settingsKey.Delete(); }
    void TearDown() override
    {
        for (PROCESS_INFORMATION& process : started)
        {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
            {
                if (HWND window = FindWindowW(MAIN_WINDOW_CLASS, nullptr))
                    PostMessageW(window, WM_COMMAND, 105 /* ID_EXIT */, 0);
                if (WaitForSingleObject(process.hProcess, 10000) == WAIT_TIMEOUT)
                    TerminateProcess(process.hProcess, 99);
            }
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        settingsKey.Delete();
    }

    std::wstring StoredExecutable() const { return settingsKey.Text(L"Executable"); }

    HANDLE Start(const std::wstring& arguments)
    {
        std::wstring program = ProgramPath();
        // The arguments are appended unchanged after one space, so a trailing blank as in
        // "-autorun " reaches the program. CreateProcessW may write into the command line, hence
        // the modifiable buffer.
        std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup = {sizeof(startup)};
        PROCESS_INFORMATION process = {};
        EXPECT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process));
        // TearDown closes both handles, so tests use the returned one without closing it.
        started.push_back(process);
        return process.hProcess;
    }

    // The program waits in its message loop only after its window was created and shown
    // (or not): from then on the window is what it will stay.
    HWND WaitForWindow(HANDLE process)
    {
        DWORD idle = WaitForInputIdle(process, PROCESS_LIMIT_MS);
        if (HWND window = FindWindowW(MAIN_WINDOW_CLASS, nullptr))
            return window;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        // The wait also returns when the program ends early, so the exit code tells a crash or
        // refusal from a program that runs without a window.
        ADD_FAILURE() << "no main window " << (idle == WAIT_TIMEOUT ? "within the time limit" : "once idle")
                      << "; the program "
                      << (code == STILL_ACTIVE ? std::string("still runs") : "ended with " + std::to_string(code));
        return nullptr;
    }

    DWORD ExitCode(HANDLE process)
    {
        EXPECT_EQ(WaitForSingleObject(process, PROCESS_LIMIT_MS), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return code;
    }

    void ExitOrderly(HWND window, HANDLE process)
    {
        PostMessageW(window, WM_COMMAND, 105 /* ID_EXIT */, 0);
        EXPECT_EQ(ExitCode(process), 0u);
    }

    std::vector<PROCESS_INFORMATION> started;
    CUserKey settingsKey{SETTINGS_KEY};
};
} // namespace

TEST_F(StartupTest, ASecondStartBringsTheFirstForwardAndEnds)
{
    HANDLE first = Start(L"-autorun");
    HWND window = WaitForWindow(first);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(StoredExecutable(), ProgramPath());

    // A second instance writes nothing.
    settingsKey.PutString(L"Executable", L"C:\\elsewhere.exe");

    HANDLE second = Start(L"");
    EXPECT_EQ(ExitCode(second), 1u);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(FindWindowW(MAIN_WINDOW_CLASS, nullptr), window);
    EXPECT_EQ(StoredExecutable(), L"C:\\elsewhere.exe");

    // A minimised window is restored, not left on the taskbar.
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    EXPECT_EQ(ExitCode(Start(L"")), 1u);
    for (int i = 0; i < 100 && IsIconic(window); ++i)
        Sleep(20);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
    ExitOrderly(window, first);
}

TEST_F(StartupTest, AnAddFilesMessageFromAnotherProcessIsIgnored)
{
    HANDLE process = Start(L"-autorun");
    HWND window = WaitForWindow(process);
    ASSERT_NE(window, nullptr);
    // The message carries pointers into the receiver's memory: from here they are only words.
    const std::pair<WPARAM, LPARAM> words[] = {{0, 0}, {1, 2}, {0xDEADBEEF, 0x12345678}, {~WPARAM(0), ~LPARAM(0)}};
    for (const auto& [wParam, lParam] : words)
        EXPECT_TRUE(PostMessageW(window, WM_APP + 3 /* WM_APP_ADDFILES */, wParam, lParam));
    DWORD_PTR answer = 0;
    // WM_NULL has no effect of its own; an answer shows that the window's thread still handles
    // messages.
    EXPECT_NE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer), 0);
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // The exit command is queued behind the four posted messages, so exit code 0 also covers their
    // handling.
    ExitOrderly(window, process);
}

TEST_F(StartupTest, OnlyATrailingAutorunSwitchStartsHidden)
{
    struct Case
    {
        const wchar_t* arguments;
        bool visible;
    } cases[] = {
        {L"-autorun", false},
        {L"something -autorun", false},
        {L"-autorun ", true},
        {L"-Autorun", true},
        {L"", true},
    };
    for (const Case& c : cases)
    {
        HANDLE process = Start(c.arguments);
        HWND window = WaitForWindow(process);
        ASSERT_NE(window, nullptr) << c.arguments;
        EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visible) << "\"" << c.arguments << "\"";
        EXPECT_EQ(StoredExecutable(), ProgramPath());
        // Without this exit the next round would be a second instance, ending with code 1 and
        // storing nothing.
        ExitOrderly(window, process);
    }
}

TEST(AutorunSwitch, RecognisedOnlyAtTheVeryEnd)
{
    CScratchRegistry registry;
    struct Case
    {
        const wchar_t* commandLine;
        bool autorun;
    } cases[] = {{L"-autorun", true}, {L"x-autorun", true}, {L"-autorun ", false}, {L"-AUTORUN", false},
                 {L"autorun", false}, {L"", false},         {nullptr, false}};
    // The match is an exact, case-sensitive ending: "x-autorun" counts although no blank precedes
    // the switch, while one blank after it is enough to miss. A null command line counts as no
    // switch.
    for (const Case& c : cases)
    {
        InitStartupInfo(GetModuleHandleW(nullptr), c.commandLine);
        EXPECT_EQ(GetStartupInfo().autorun, c.autorun) << (c.commandLine ? c.commandLine : L"(null)");
    }
}
