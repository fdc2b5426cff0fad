// paperlift-send PATH...: hands files and folders to the running Paperlift (starting it when
// none runs), the way Explorer's Send To menu does. Exits 0 once the paths were delivered,
// otherwise non-zero with a one-line reason.
#include "settings/registry.h"
#include "settings/settings.h"
#include "shell/handoff_block.h"
#include "util/paths.h"
#include "util/scoped.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr DWORD START_WAIT_MS = 15000;
constexpr UINT DELIVERY_TIMEOUT_MS = 30000;
// Serialises companions: they share one mapping name.
constexpr wchar_t SENDER_MUTEX_NAME[] = L"Paperlift hand-off sender";

int Fail(const std::wstring& reason)
{
    std::wstring line = L"paperlift-send: " + reason + L"\n";
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (error == nullptr || error == INVALID_HANDLE_VALUE ||
        !WriteConsoleW(error, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr))
    {
        std::string bytes(line.size() * 4, '\0');
        int length = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, nullptr);
        if (error == nullptr || error == INVALID_HANDLE_VALUE ||
            !WriteFile(error, bytes.data(), static_cast<DWORD>(length), &written, nullptr))
            MessageBoxW(nullptr, reason.c_str(), L"Paperlift", MB_OK | MB_ICONERROR);
    }
    return 1;
}

HWND FindRunningInstance()
{
    return FindWindowW(MAIN_WINDOW_CLASS, nullptr);
}

// The program recorded by its last start, else the Paperlift.exe beside this program (a
// copy unpacked from the zip that was never started yet).
std::wstring ProgramToStart()
{
    std::wstring executable;
    CRegKey key = OpenUserKeyForReading(SETTINGS_KEY);
    if (key && ReadRegString(key.Get(), L"Executable", executable) && !executable.empty())
        return executable;
    wchar_t self[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return std::wstring();
    return DirectoryOf(self) + L"\\Paperlift.exe";
}

// Starts the program and waits for its window.
HWND StartInstance()
{
    std::wstring executable = ProgramToStart();
    if (executable.empty())
        return nullptr;
    std::wstring commandLine = L"\"" + executable + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return nullptr;
    CHandle processHandle(process.hProcess), threadHandle(process.hThread);
    WaitForInputIdle(process.hProcess, START_WAIT_MS);
    for (DWORD waited = 0; waited < START_WAIT_MS; waited += 100)
    {
        if (HWND window = FindRunningInstance())
            return window;
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0)
            return FindRunningInstance();
    }
    return nullptr;
}

std::wstring FullPath(const wchar_t* path)
{
    DWORD length = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path, length, full.data(), nullptr);
    full.resize(length);
    return full;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return Fail(L"usage: paperlift-send PATH...");
    std::wstring text;
    for (int i = 1; i < argc; ++i)
        text += FullPath(argv[i]) + L'\0';

    HWND window = FindRunningInstance();
    if (window == nullptr)
        window = StartInstance();
    if (window == nullptr)
        return Fail(L"Paperlift is not running and could not be started");

    CHandle senderMutex(CreateMutexW(nullptr, FALSE, SENDER_MUTEX_NAME));
    if (senderMutex)
        WaitForSingleObject(senderMutex.Get(), INFINITE);
    CScopeGuard releaseSender([&senderMutex] {
        if (senderMutex)
            ReleaseMutex(senderMutex.Get());
    });

    size_t size = sizeof(CHandoffHeader) + text.size() * sizeof(wchar_t);
    CHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size),
                                       HANDOFF_MAPPING_NAME));
    if (!mapping)
        return Fail(L"cannot create the hand-off block");
    {
        CMapView view(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, size));
        if (!view)
            return Fail(L"cannot map the hand-off block");
        CHandoffHeader header = {0, 0, static_cast<uint32_t>(text.size())};
        auto* bytes = static_cast<BYTE*>(const_cast<void*>(view.Get()));
        memcpy(bytes, &header, sizeof(header));
        memcpy(bytes + sizeof(header), text.data(), text.size() * sizeof(wchar_t));
    }

    DWORD_PTR answer = 0;
    UINT message = RegisterWindowMessageW(HANDOFF_MESSAGE_NAME);
    LRESULT delivered = SendMessageTimeoutW(window, message, 0, 0, SMTO_ABORTIFHUNG, DELIVERY_TIMEOUT_MS, &answer);
    mapping.Reset();
    if (delivered == 0)
        return Fail(L"Paperlift did not answer");
    return 0;
}
