// Windows' word that the machine's network addresses changed (a cable plugged in, a network
// joined): a run that waits for the service tries again at once instead of at its next time.
#pragma once

#include "util/scoped.h"

#include <windows.h>

class CNetworkWatch
{
public:
    CNetworkWatch() = default;
    ~CNetworkWatch();
    CNetworkWatch(const CNetworkWatch&) = delete;
    CNetworkWatch& operator=(const CNetworkWatch&) = delete;

    // Posts message to window at each change, until Stop. False where the platform tells
    // nothing of changes (the run then keeps to its own times).
    bool Start(HWND window, UINT message);
    void Stop();

private:
    static void CALLBACK Changed(void* context, BOOLEAN timedOut);
    bool Listen();

    HWND window = nullptr;
    UINT message = 0;
    CHandle changeEvent;
    OVERLAPPED overlapped = {};
    HANDLE notification = nullptr;
    HANDLE wait = nullptr;
};
