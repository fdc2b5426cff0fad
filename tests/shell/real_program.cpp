#include "tests/shell/real_program.h"

#include "handoff/handoff_block.h"
#include "resources/resource.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "tests/support/gui.h"
#include "util/scoped.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstddef>

std::pair<HANDLE, HWND> StartPaperlift(DWORD settleMs)
{
    std::wstring program = WindowsPath(PAPERLIFT_EXE);
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = L"\"" + program + L"\"";
    EXPECT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << "error " << GetLastError();
    CloseHandle(process.hThread);
    HWND running = nullptr;
    PumpUntil([&] { return (running = FindWindowW(MAIN_WINDOW_CLASS, nullptr)) != nullptr; });
    if (settleMs != 0)
        PumpFor(settleMs);
    return std::make_pair(process.hProcess, running);
}

void ExitPaperlift(std::pair<HANDLE, HWND> instance)
{
    PostMessageW(instance.second, WM_COMMAND, ID_EXIT, 0);
    EXPECT_EQ(WaitForSingleObject(instance.first, 20000), WAIT_OBJECT_0);
    CloseHandle(instance.first);
}

DWORD RunProgram(const std::wstring& program, const std::wstring& arguments, std::string* output, DWORD timeoutMs)
{
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {sizeof(startup)};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    if (output != nullptr && CreatePipe(&readEnd, &writeEnd, &inherit, 0))
    {
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = writeEnd;
    }
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, readEnd != nullptr, 0,
                                  nullptr, nullptr, &startup, &process);
    if (writeEnd != nullptr)
        CloseHandle(writeEnd);
    auto drain = [&] {
        DWORD available = 0;
        while (readEnd != nullptr && PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available)
        {
            char buffer[4096];
            DWORD read = 0;
            if (!ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) || read == 0)
                break;
            output->append(buffer, read);
        }
    };
    DWORD code = 0xDEAD;
    if (started)
    {
        bool ended = PumpUntil(
            [&] {
                drain();
                return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
            },
            timeoutMs);
        drain();
        code = 0xBEEF;
        if (ended)
            GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    if (readEnd != nullptr)
        CloseHandle(readEnd);
    return code;
}

std::wstring RemoteCell(HWND running, int row, int column)
{
    HWND list = FindWindowExW(running, nullptr, WC_LISTVIEWW, nullptr);
    DWORD processId = 0;
    GetWindowThreadProcessId(list, &processId);
    CHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
    struct CBlock
    {
        LVITEMW item;
        wchar_t text[512];
    } block = {};
    CRemoteMemory memory({process.Get(), VirtualAllocEx(process.Get(), nullptr, sizeof(block), MEM_COMMIT, PAGE_READWRITE)});
    if (!memory)
        return L"?";
    auto* remote = static_cast<char*>(memory.Get().address);
    block.item.iSubItem = column;
    block.item.cchTextMax = 512;
    block.item.pszText = reinterpret_cast<wchar_t*>(remote + offsetof(CBlock, text));
    WriteProcessMemory(process.Get(), remote, &block, sizeof(block), nullptr);
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote));
    ReadProcessMemory(process.Get(), remote, &block, sizeof(block), nullptr);
    return block.text;
}

std::map<std::wstring, std::wstring> RemoteStatuses(HWND running)
{
    HWND list = FindWindowExW(running, nullptr, WC_LISTVIEWW, nullptr);
    int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    std::map<std::wstring, std::wstring> statuses;
    for (int row = 0; row < rows; ++row)
        statuses[RemoteCell(running, row, 2)] = RemoteCell(running, row, 4);
    return statuses;
}

void SetSignInWait(DWORD seconds)
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    RegSetValueExW(key.Get(), L"SignInWaitSeconds", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds),
                   sizeof(seconds));
}

HWND OpenSettings(HWND running)
{
    PostMessageW(running, WM_COMMAND, ID_SETTINGS, 0);
    HWND dialog = nullptr;
    PumpUntil([&] {
        dialog = FindWindowW(L"#32770", L"Settings");
        return dialog != nullptr && !TextOf(dialog, IDC_DRIVE_USER).empty();
    });
    return dialog;
}

void Click(HWND dialog, int control)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, control)));
}

std::wstring TextOf(HWND window, int control)
{
    wchar_t text[512] = {};
    if (control == 0)
        SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    else
        GetDlgItemTextW(window, control, text, 512);
    return text;
}

bool WaitForText(HWND window, int control, const std::wstring& text)
{
    return PumpUntil([&] { return TextOf(window, control) == text; }, 30000);
}

bool Stored(const wchar_t* name)
{
    CRegKey key = OpenUserKeyForReading(SETTINGS_KEY);
    std::vector<BYTE> bytes;
    return key && ReadRegBinary(key.Get(), name, bytes);
}


namespace
{
constexpr wchar_t HTTPS_HANDLER_KEY[] = L"https\\shell\\open\\command";
} // namespace

void CScriptedBrowser::Install()
{
    CRegKey handler;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, HTTPS_HANDLER_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, handler.Put(), nullptr),
              ERROR_SUCCESS);
    hadHandler = ReadRegString(handler.Get(), nullptr, oldHandler);
    WriteRegString(handler.Get(), nullptr, L"\"" + WindowsPath(PAPERLIFT_BROWSER_EXE) + L"\" \"%1\"");
}

void CScriptedBrowser::Restore()
{
    CRegKey handler;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, HTTPS_HANDLER_KEY, 0, KEY_SET_VALUE, handler.Put()) != ERROR_SUCCESS)
        return;
    if (hadHandler)
        WriteRegString(handler.Get(), nullptr, oldHandler);
    else
        RegDeleteValueW(handler.Get(), nullptr);
}
