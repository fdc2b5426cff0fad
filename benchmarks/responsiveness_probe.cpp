/*
 * Times WM_NULL round trips to a window on a background thread until Stop sets the flag and joins,
 * after which the figures can be read without a lock.
 */
#include "benchmarks/responsiveness_probe.h"

#include "benchmarks/bench_support.h"

#include <algorithm>

namespace
{
// A round trip that takes longer than this is recorded as this long.
constexpr UINT ROUND_TRIP_LIMIT_MS = 600000;
} // namespace

// The thread member is declared last, so the flag and figures that Run uses are initialised before
// it starts.
CResponsivenessProbe::CResponsivenessProbe(HWND window) : window(window), thread([this] { Run(); }) {}

CResponsivenessProbe::~CResponsivenessProbe()
{
    Stop();
}

CResponsiveness CResponsivenessProbe::Stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    return figures;
}

void CResponsivenessProbe::Run()
{
    double total = 0;
    while (!stopping)
    {
        DWORD_PTR answer = 0;
        double start = SecondsNow();
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, ROUND_TRIP_LIMIT_MS, &answer);
        double took = SecondsNow() - start;
        figures.longestSeconds = std::max(figures.longestSeconds, took);
        // LongestSoFar reads this atomic copy, since figures is unsynchronised until the join.
        longest.store(figures.longestSeconds);
        total += took;
        ++figures.roundTrips;
        Sleep(1);
    }
    if (figures.roundTrips > 0)
        figures.meanSeconds = total / static_cast<double>(figures.roundTrips);
}
