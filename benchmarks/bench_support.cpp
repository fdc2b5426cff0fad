/*
 * Turns raw system readings into text a script can split into fields. Timings are the difference
 * of two SecondsNow calls, while ReadMemoryFigures fills a struct that AddMemory spreads over four
 * fields. The Add overloads turn their value into text at once, so Print only joins the fields in
 * the order they were added and quotes where needed.
 */
#include "benchmarks/bench_support.h"

#include "util/text.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>

double SecondsNow()
{
    // The counter's frequency is fixed while the system runs, so the first call asks for it and
    // later calls reuse it.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

// On failure figures keeps what it held before.
bool ReadMemoryFigures(HANDLE process, CMemoryFigures& figures)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(process, &counters, sizeof(counters)))
        return false;
    figures.workingSet = counters.WorkingSetSize;
    figures.peakWorkingSet = counters.PeakWorkingSetSize;
    figures.pagefileUsage = counters.PagefileUsage;
    figures.peakPagefileUsage = counters.PeakPagefileUsage;
    return true;
}

void CFigureLine::Add(const char* name, const std::string& value)
{
    fields.emplace_back(name, value);
}

void CFigureLine::Add(const char* name, const std::wstring& value)
{
    fields.emplace_back(name, ToUtf8(value));
}

void CFigureLine::Add(const char* name, double value)
{
    char text[64];
    snprintf(text, sizeof(text), "%.6f", value);
    fields.emplace_back(name, text);
}

void CFigureLine::Add(const char* name, long long value)
{
    fields.emplace_back(name, std::to_string(value));
}

void CFigureLine::AddMemory(const char* prefix, const CMemoryFigures& figures)
{
    std::string p = prefix;
    // The casts pick the long long overload; an unsigned long long would be ambiguous between it
    // and double.
    Add((p + "WorkingSet").c_str(), static_cast<long long>(figures.workingSet));
    Add((p + "PeakWorkingSet").c_str(), static_cast<long long>(figures.peakWorkingSet));
    Add((p + "PagefileUsage").c_str(), static_cast<long long>(figures.pagefileUsage));
    Add((p + "PeakPagefileUsage").c_str(), static_cast<long long>(figures.peakPagefileUsage));
}

void CFigureLine::Print() const
{
    std::string line;
    for (const auto& [name, value] : fields)
    {
        if (!line.empty())
            line += ' ';
        // An inner double quote becomes a single one, so the closing quote stays unmistakable: a
        // "b" prints as "a 'b'".
        bool quote = value.empty() || value.find_first_of(" \"") != std::string::npos;
        line += name + "=";
        if (!quote)
        {
            line += value;
            continue;
        }
        line += '"';
        for (char c : value)
            line += c == '"' ? '\'' : c;
        line += '"';
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
}

void FailBenchmark(const std::wstring& reason)
{
    fprintf(stderr, "%s\n", ToUtf8(reason).c_str());
    fflush(stderr);
    // exit does not unwind the stack, so destructors of the callers' locals do not run.
    exit(2);
}
