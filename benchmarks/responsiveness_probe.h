// How long a window's thread takes to answer, seen from another process: WM_NULL round trips
// one after another (1 ms apart) on a thread of the probe's own, the longest one recorded.
#pragma once

#include <windows.h>

#include <atomic>
#include <thread>

struct CResponsiveness
{
    double longestSeconds = 0;
    double meanSeconds = 0;
    long long roundTrips = 0;
};

class CResponsivenessProbe
{
  public:
    explicit CResponsivenessProbe(HWND window);
    ~CResponsivenessProbe();
    CResponsivenessProbe(const CResponsivenessProbe&) = delete;
    CResponsivenessProbe& operator=(const CResponsivenessProbe&) = delete;

    CResponsiveness Stop();
    // The longest round trip so far, while the probe goes on.
    double LongestSoFar() const { return longest.load(); }

  private:
    void Run();

    HWND window;
    std::atomic<bool> stopping{false};
    std::atomic<double> longest{0};
    CResponsiveness figures;
    std::thread thread;
};
