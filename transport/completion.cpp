#include "transport/completion.h"

#include <algorithm>

namespace
{
// Nothing can reach the tracker any more: its session is gone and the platform has reported
// every call and every request handle that carry it.
bool Unused(const CCompletionTracker& tracker)
{
    return !tracker.session && tracker.abandoned.empty() && tracker.closingRequests.empty();
}

void Completed(CCompletionTracker* tracker, HINTERNET handle, DWORD error)
{
    CLock hold(tracker->lock);
    if (handle == tracker->activeRequest && tracker->callPending)
    {
        tracker->session->lastError = error;
        tracker->callPending = false;
        SetEvent(tracker->session->completionEvent.Get());
        return;
    }
    std::erase_if(tracker->abandoned, [handle](const auto& transfer) { return transfer->request == handle; });
}

void Connecting(CCompletionTracker* tracker, HINTERNET handle)
{
    CLock hold(tracker->lock);
    if (handle == tracker->activeRequest)
        tracker->newConnection = true;
}

// The request's connection is back in the platform's pool by now, or closed.
void Closing(CCompletionTracker* tracker, HINTERNET handle)
{
    bool spoilt = false;
    bool last = false;
    {
        CLock hold(tracker->lock);
        auto found = tracker->closingRequests.find(handle);
        if (found == tracker->closingRequests.end())
            return;
        spoilt = found->second;
        tracker->closingRequests.erase(found);
        last = Unused(*tracker);
    }
    // Empties the process's connection pool; connections in use stay as they are.
    if (spoilt)
        InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    if (last)
        delete tracker;
}
} // namespace

// The session's end: the tracker goes now, or with the last report that carries it.
void ReleaseTracker(CCompletionTracker* tracker)
{
    bool last = false;
    {
        CLock hold(tracker->lock);
        tracker->session = nullptr;
        last = Unused(*tracker);
    }
    if (last)
        delete tracker;
}

void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                             DWORD /*informationLength*/)
{
    // Only request handles carry the tracker as their context.
    CCompletionTracker* tracker = reinterpret_cast<CCompletionTracker*>(context);
    if (!tracker)
        return;
    if (status == INTERNET_STATUS_REQUEST_COMPLETE)
        Completed(tracker, handle, static_cast<const INTERNET_ASYNC_RESULT*>(information)->dwError);
    else if (status == INTERNET_STATUS_HANDLE_CLOSING)
        Closing(tracker, handle);
    else if (status == INTERNET_STATUS_CONNECTING_TO_SERVER)
        Connecting(tracker, handle);
}

CActiveRequest::CActiveRequest(CHttpSession& session, HINTERNET request)
    : session(session), transfer(std::make_unique<CTransferBuffer>())
{
    transfer->request = request;
    CLock hold(session.tracker->lock);
    session.tracker->closingRequests.emplace(request, true);
    session.tracker->activeRequest = request;
    session.tracker->callPending = false;
    session.tracker->newConnection = false;
    // A late completion of a stopped request may have signalled it.
    ResetEvent(session.completionEvent.Get());
}

CActiveRequest::~CActiveRequest()
{
    CCompletionTracker& tracker = *session.tracker.Get();
    CLock hold(tracker.lock);
    tracker.activeRequest = nullptr;
    tracker.closingRequests.find(transfer->request)->second = !replyRead;
    if (tracker.callPending)
    {
        tracker.callPending = false;
        tracker.abandoned.push_back(std::move(transfer));
    }
}

bool CActiveRequest::ReusedConnection() const
{
    CLock hold(session.tracker->lock);
    return !session.tracker->newConnection;
}

// The completion event is reset when a request becomes active and after every wait that
// it ends, not before every call: each reset is a round trip to the platform's server, and
// most calls complete at once without any.
void BeginCall(CHttpSession& session)
{
    CLock hold(session.tracker->lock);
    session.lastError = 0xFFFFFFFF;
    session.tracker->callPending = true;
}

void EndCall(CHttpSession& session)
{
    CLock hold(session.tracker->lock);
    // A call that returned at once but still reported its completion left the event set.
    if (!session.tracker->callPending)
        ResetEvent(session.completionEvent.Get());
    session.tracker->callPending = false;
}

bool AwaitCompletion(CHttpSession& session, BOOL result, int& kind)
{
    DWORD code = result ? ERROR_SUCCESS : GetLastError();
    if (code != ERROR_IO_PENDING)
    {
        EndCall(session);
        if (result)
        {
            kind = REQ_OK;
            return true;
        }
        session.lastError = code;
        kind = REQ_NETWORK_ERROR;
        return false;
    }

    HANDLE events[] = {session.completionEvent.Get(), session.requestStopEvent};
    DWORD waited = WaitForMultipleObjects(session.waitCount, events, FALSE, INFINITE);
    if (waited == WAIT_OBJECT_0 + 1)
    {
        kind = REQ_STOPPED;
        return false;
    }
    CLock hold(session.tracker->lock);
    ResetEvent(session.completionEvent.Get());
    kind = session.lastError != 0 ? REQ_NETWORK_ERROR : REQ_OK;
    return kind == REQ_OK;
}

bool CallOutstanding(CHttpSession& session)
{
    CLock hold(session.tracker->lock);
    return session.tracker->callPending;
}

bool StopSignalled(const CHttpSession& session)
{
    return session.requestStopEvent && WaitForSingleObject(session.requestStopEvent, 0) == WAIT_OBJECT_0;
}

bool CStopPoll::Signalled(const CHttpSession& session)
{
    if (!session.requestStopEvent)
        return false;
    ULONGLONG now = GetTickCount64();
    if (now < next)
        return false;
    next = now + STOP_POLL_INTERVAL_MS;
    return StopSignalled(session);
}
