/*
 * Reads and commands another process's window by sending it messages. Find must succeed first,
 * since it fills in the window handles, the process handle and the block allocated in that
 * process. StatusText and Busy write a request into the block, send a message that points at it
 * and read the reply back, while RowCount and Command need no block. Their messages pass through
 * Send, which ends the benchmark on a failed or late answer, so callers have no error to check.
 */
#include "benchmarks/running_program.h"

#include "resources/resource.h"
#include "handoff/handoff_block.h"
#include "shell/main_window.h"

#include <commctrl.h>

#include <cwctype>

namespace
{
constexpr int STATUS_COLUMN = 4;
constexpr int TEXT_CAPACITY = 512;
// Long enough for a whole batch of the queue to be handled before the list answers.
constexpr UINT ANSWER_TIMEOUT_MS = 600000;

// The union lets both requests use one block, as each is finished before the next is written. Its
// structures hold pointers, so this program and the target must have the same bitness.
struct CRemoteLayout
{
    union {
        LVITEMW item;
        TBBUTTONINFOW button;
    };
    wchar_t text[TEXT_CAPACITY];
};
} // namespace

// Looks once even when milliseconds is 0. Only the sleeps are counted, so 100 gives looks at 0, 50
// and 100.
bool CRunningProgram::Find(DWORD milliseconds)
{
    // The window is there before its children are.
    for (DWORD waited = 0;; waited += 50)
    {
        window = FindWindowW(MAIN_WINDOW_CLASS, nullptr);
        list = window ? FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr) : nullptr;
        toolbar = window ? FindWindowExW(window, nullptr, TOOLBARCLASSNAMEW, nullptr) : nullptr;
        if (list && toolbar)
            break;
        if (waited >= milliseconds)
            return false;
        Sleep(50);
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // SYNCHRONIZE serves WaitForExit, the query and read rights serve ReadMemoryFigures, and the
    // block needs the read, write and operation rights.
    process.Reset(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION,
                    FALSE, processId));
    if (!process)
        return false;
    remote.Reset({process.Get(), VirtualAllocEx(process.Get(), nullptr, sizeof(CRemoteLayout), MEM_COMMIT | MEM_RESERVE,
                                                PAGE_READWRITE)});
    return static_cast<bool>(remote);
}

LRESULT CRunningProgram::Send(HWND target, UINT message, WPARAM wParam, LPARAM lParam) const
{
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(target, message, wParam, lParam, SMTO_NORMAL, ANSWER_TIMEOUT_MS, &answer))
        FailBenchmark(L"Paperlift did not answer");
    return static_cast<LRESULT>(answer);
}

int CRunningProgram::RowCount() const
{
    return static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0));
}

std::wstring CRunningProgram::StatusText(int row) const
{
    auto* layout = static_cast<CRemoteLayout*>(remote.Get().address);
    LVITEMW item = {};
    item.iSubItem = STATUS_COLUMN;
    // Computed from the remote address without being dereferenced here; the list writes its text
    // there.
    item.pszText = layout->text;
    item.cchTextMax = TEXT_CAPACITY;
    if (!WriteProcessMemory(process.Get(), &layout->item, &item, sizeof(item), nullptr))
        FailBenchmark(L"cannot write into Paperlift's memory");
    int length = static_cast<int>(Send(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&layout->item)));
    std::wstring text(TEXT_CAPACITY, L'\0');
    if (!ReadProcessMemory(process.Get(), layout->text, text.data(), TEXT_CAPACITY * sizeof(wchar_t), nullptr))
        FailBenchmark(L"cannot read Paperlift's memory");
    // Cuts off the unused buffer: an answer of 9 leaves 9 characters, and 511 is the most.
    text.resize(std::min(length, TEXT_CAPACITY - 1));
    return text;
}

bool CRunningProgram::Busy() const
{
    auto* layout = static_cast<CRemoteLayout*>(remote.Get().address);
    TBBUTTONINFOW button = {};
    button.cbSize = sizeof(button);
    button.dwMask = TBIF_IMAGE;
    if (!WriteProcessMemory(process.Get(), &layout->button, &button, sizeof(button), nullptr))
        FailBenchmark(L"cannot write into Paperlift's memory");
    // Without TBIF_BYINDEX in the mask, ID_UPLOAD is taken as a command identifier, not a
    // position.
    Send(toolbar, TB_GETBUTTONINFOW, ID_UPLOAD, reinterpret_cast<LPARAM>(&layout->button));
    if (!ReadProcessMemory(process.Get(), &layout->button, &button, sizeof(button), nullptr))
        FailBenchmark(L"cannot read Paperlift's memory");
    return button.iImage == TOOLBAR_IMAGE_STOP;
}

void CRunningProgram::Command(int id) const
{
    Send(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

CMemoryFigures CRunningProgram::Memory() const
{
    CMemoryFigures figures;
    if (!ReadMemoryFigures(process.Get(), figures))
        FailBenchmark(L"cannot read Paperlift's memory figures");
    return figures;
}

bool CRunningProgram::WaitForExit(DWORD milliseconds) const
{
    return WaitForSingleObject(process.Get(), milliseconds) == WAIT_OBJECT_0;
}

bool IsFinalStatus(const std::wstring& text)
{
    static const wchar_t* const RUNNING[] = {L"", L"Authorizing", L"Processing folders", L"Checking for file copy",
                                             L"Uploading"};
    for (const wchar_t* running : RUNNING)
        if (text == running)
            return false;
    // "Uploading: N%"
    const std::wstring prefix = L"Uploading: ";
    // For "Uploading: 42%" the loop checks the 4 and the 2 and the status is still running;
    // "Uploading: %" is too short to enter and counts as final.
    if (text.size() > prefix.size() + 1 && text.compare(0, prefix.size(), prefix) == 0 && text.back() == L'%')
    {
        for (size_t i = prefix.size(); i + 1 < text.size(); ++i)
            if (!iswdigit(text[i]))
                return true;
        return false;
    }
    return true;
}
