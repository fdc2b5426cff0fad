// What the benchmark programs share: a monotonic clock, a process's memory figures, and
// the one line of "name=value" figures each program prints for its script to read.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// Seconds since an arbitrary start, from the performance counter.
double SecondsNow();

struct CMemoryFigures
{
    unsigned long long workingSet = 0;
    unsigned long long peakWorkingSet = 0;
    unsigned long long pagefileUsage = 0; // private bytes
    unsigned long long peakPagefileUsage = 0;
};

// Of any process whose handle allows PROCESS_QUERY_INFORMATION | PROCESS_VM_READ.
bool ReadMemoryFigures(HANDLE process, CMemoryFigures& figures);

class CFigureLine
{
  public:
    void Add(const char* name, const std::string& value);
    void Add(const char* name, const std::wstring& value);
    void Add(const char* name, double value);
    void Add(const char* name, long long value);
    void AddMemory(const char* prefix, const CMemoryFigures& figures);
    // Writes the line to standard output; texts are quoted when they hold a blank.
    void Print() const;

  private:
    std::vector<std::pair<std::string, std::string>> fields;
};

// One line to standard error and exit code 2: the script reports it and stops.
[[noreturn]] void FailBenchmark(const std::wstring& reason);
