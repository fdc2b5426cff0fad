#include <winsock2.h>
#include <iphlpapi.h>

#include "shell/network_watch.h"

CNetworkWatch::~CNetworkWatch()
{
    Stop();
}

bool CNetworkWatch::Start(HWND target, UINT notifyMessage)
{
    Stop();
    window = target;
    message = notifyMessage;
    changeEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    return changeEvent && Listen() &&
           RegisterWaitForSingleObject(&wait, changeEvent.Get(), Changed, this, INFINITE, WT_EXECUTEDEFAULT);
}

bool CNetworkWatch::Listen()
{
    overlapped = {};
    overlapped.hEvent = changeEvent.Get();
    notification = nullptr;
    return NotifyAddrChange(&notification, &overlapped) == ERROR_IO_PENDING;
}

void CALLBACK CNetworkWatch::Changed(void* context, BOOLEAN)
{
    auto* watch = static_cast<CNetworkWatch*>(context);
    PostMessageW(watch->window, watch->message, 0, 0);
    // Each notification reports one change: ask for the next.
    watch->Listen();
}

void CNetworkWatch::Stop()
{
    if (wait != nullptr)
    {
        // Waits for a callback that runs.
        UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
        wait = nullptr;
    }
    if (changeEvent)
        CancelIPChangeNotify(&overlapped);
    changeEvent.Reset();
}
