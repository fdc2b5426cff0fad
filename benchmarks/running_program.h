// A running Paperlift seen from another process: its main window, the list's rows and their
// status texts, whether a run goes, its commands and its memory. The list and the toolbar
// answer into a block of the program's own memory, since their messages carry pointers.
#pragma once

#include "benchmarks/bench_support.h"
#include "util/scoped.h"

#include <string>

class CRunningProgram
{
  public:
    // Waits up to the time for the main window; false when none appeared.
    bool Find(DWORD milliseconds);

    int RowCount() const;
    std::wstring StatusText(int row) const;
    // The Upload button shows Stop.
    bool Busy() const;
    void Command(int id) const;
    CMemoryFigures Memory() const;
    // After the Exit command: whether the process ended within the time.
    bool WaitForExit(DWORD milliseconds) const;

    HWND window = nullptr;

  private:
    LRESULT Send(HWND target, UINT message, WPARAM wParam, LPARAM lParam) const;

    HWND list = nullptr;
    HWND toolbar = nullptr;
    CHandle process;
    CRemoteMemory remote;
};

// A final status: anything but the texts that a job shows while it runs. A retry's "N) "
// prefix counts as final, since the benchmark's upload should not fail at all.
bool IsFinalStatus(const std::wstring& text);
