// paperlift-send PATH... | @FILE: hands files and folders to the running Paperlift (starting
// it when none runs), the way Explorer's Send To menu does. Exits 0 once the paths were
// delivered, otherwise non-zero with a one-line reason (one line per path that does not
// exist; the others are still delivered). A response file @FILE holds one path per line in
// UTF-8, for more paths than one command line can carry.
#include "settings/registry.h"
#include "settings/settings.h"
#include "handoff/handoff_block.h"
#include "util/paths.h"
#include "util/scoped.h"
#include "util/text.h"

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

const wchar_t USAGE[] = L"usage: paperlift-send PATH... | @FILE\n"
                       L"Hands files and folders to the running Paperlift, starting it when none runs.\n"
                       L"@FILE reads the paths from FILE, one per line (UTF-8).\n";

// To the console when there is one, else as UTF-8 to a redirected handle; false when the
// text could go nowhere.
bool WriteText(DWORD which, const std::wstring& text)
{
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    if (WriteConsoleW(handle, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr))
        return true;
    std::string bytes = ToUtf8(text);
    return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE;
}

void Report(const std::wstring& reason)
{
    if (!WriteText(STD_ERROR_HANDLE, L"paperlift-send: " + reason + L"\n"))
        MessageBoxW(nullptr, reason.c_str(), L"Paperlift", MB_OK | MB_ICONERROR);
}

int Fail(const std::wstring& reason)
{
    Report(reason);
    return 1;
}

int ShowUsage()
{
    if (!WriteText(STD_OUTPUT_HANDLE, USAGE))
        MessageBoxW(nullptr, USAGE, L"Paperlift", MB_OK | MB_ICONINFORMATION);
    return 0;
}

bool IsHelpSwitch(const wchar_t* argument)
{
    return wcscmp(argument, L"/?") == 0 || wcscmp(argument, L"-h") == 0 || wcscmp(argument, L"--help") == 0;
}

// A response file's text: UTF-16 after its byte order mark (as Windows PowerShell 5 writes
// with ">"), else UTF-8 (its mark passed over). False for bytes that are neither.
bool ResponseFileText(std::string bytes, std::wstring& text)
{
    bool littleEndian = bytes.rfind("\xFF\xFE", 0) == 0;
    if (littleEndian || bytes.rfind("\xFE\xFF", 0) == 0)
    {
        if (bytes.size() % 2 != 0)
            return false;
        text.resize((bytes.size() - 2) / 2);
        for (size_t i = 0; i < text.size(); ++i)
        {
            auto low = static_cast<unsigned char>(bytes[2 + 2 * i + (littleEndian ? 0 : 1)]);
            auto high = static_cast<unsigned char>(bytes[2 + 2 * i + (littleEndian ? 1 : 0)]);
            text[i] = static_cast<wchar_t>(low | (high << 8));
        }
        return true;
    }
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    if (bytes.empty())
    {
        text.clear();
        return true;
    }
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                     nullptr, 0);
    if (length == 0)
        return false;
    text.resize(length);
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        length);
    return true;
}

// The lines of a response file, without their line ends; empty lines are passed over.
// Empty, or why the file cannot serve.
std::wstring ReadResponseFile(const wchar_t* name, std::vector<std::wstring>& lines)
{
    std::wstring unreadable = std::wstring(L"cannot read the response file ") + name;
    CHandle file(CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x7FFFFFFF)
        return unreadable;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size()))
        return unreadable;
    std::wstring text;
    if (!ResponseFileText(std::move(bytes), text))
        return std::wstring(L"the response file ") + name + L" is neither UTF-8 nor UTF-16 text";
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return std::wstring();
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
    // A program that ends at once found another one starting (two senders started it
    // together): that one's window is waited for as long.
    for (DWORD waited = 0; waited < START_WAIT_MS; waited += 100)
    {
        if (HWND window = FindRunningInstance())
            return window;
        if (WaitForSingleObject(process.hProcess, 100) != WAIT_TIMEOUT)
            Sleep(100);
    }
    return FindRunningInstance();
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

namespace
{
// The paths of the command line, a response file's read in its place. False (after saying
// so, exitCode set) when the command line asks for the usage or names an unreadable file.
bool CollectArguments(int argc, wchar_t** argv, std::vector<std::wstring>& arguments, int& exitCode)
{
    for (int i = 1; i < argc; ++i)
    {
        if (IsHelpSwitch(argv[i]))
        {
            exitCode = ShowUsage();
            return false;
        }
        if (argv[i][0] != L'@')
        {
            arguments.push_back(argv[i]);
            continue;
        }
        std::wstring problem = ReadResponseFile(argv[i] + 1, arguments);
        if (!problem.empty())
        {
            exitCode = Fail(problem);
            return false;
        }
    }
    return true;
}

// The hand-off text of the paths that exist; each missing one is named on a line of its own
// (the window's summary would only count it as skipped).
std::wstring HandoffText(const std::vector<std::wstring>& arguments, bool& allFound)
{
    std::wstring text;
    allFound = true;
    for (const std::wstring& argument : arguments)
    {
        std::wstring path = WithoutTrailingSeparators(FullPath(argument.c_str()));
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        {
            Report(L"no such file or folder: " + path);
            allFound = false;
            continue;
        }
        text += path + L'\0';
    }
    return text;
}

// The block in the named mapping, announced to the window; one sender at a time, and the
// mapping kept until the window has copied it. 0 once delivered.
int Deliver(HWND window, const std::wstring& text)
{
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
    // Not SMTO_ABORTIFHUNG: a window that has taken no message for 5 s counts as hung, and the
    // block would be given up at once although the window copies it as soon as it answers.
    LRESULT delivered = SendMessageTimeoutW(window, message, 0, 0, SMTO_NORMAL, DELIVERY_TIMEOUT_MS, &answer);
    mapping.Reset();
    return delivered == 0 ? Fail(L"Paperlift did not answer") : 0;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return Fail(L"usage: paperlift-send PATH... | @FILE");
    std::vector<std::wstring> arguments;
    int exitCode = 0;
    if (!CollectArguments(argc, argv, arguments, exitCode))
        return exitCode;
    bool allFound = true;
    std::wstring text = HandoffText(arguments, allFound);
    if (text.empty())
        return allFound ? Fail(L"no paths given") : 1;

    HWND window = FindRunningInstance();
    if (window == nullptr)
        window = StartInstance();
    if (window == nullptr)
        return Fail(L"Paperlift is not running and could not be started");
    int delivered = Deliver(window, text);
    if (delivered != 0)
        return delivered;
    return allFound ? 0 : 1;
}
