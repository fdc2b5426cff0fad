#include "transport/completion.h"

#include <algorithm>

// The session's end: the tracker goes now, or with the completion of the last abandoned call.
void ReleaseTracker(CCompletionTracker* tracker)
{
    bool last = false;
    {
        CLock hold(tracker->lock);
        tracker->session = nullptr;
        last = tracker->abandoned.empty();
    }
    if (last)
        delete tracker;
}

void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                             DWORD /*informationLength*/)
{
    if (status != INTERNET_STATUS_REQUEST_COMPLETE)
        return;
    CCompletionTracker* tracker = reinterpret_cast<CCompletionTracker*>(context);
    DWORD error = static_cast<const INTERNET_ASYNC_RESULT*>(information)->dwError;

    bool last = false;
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
        last = !tracker->session && tracker->abandoned.empty();
    }
    if (last)
        delete tracker;
}

CActiveRequest::CActiveRequest(CHttpSession& session, HINTERNET request)
    : session(session), transfer(std::make_unique<CTransferBuffer>())
{
    transfer->request = request;
    CLock hold(session.tracker->lock);
    session.tracker->activeRequest = request;
    session.tracker->callPending = false;
    // A late completion of a stopped request may have signalled it.
    ResetEvent(session.completionEvent.Get());
}

CActiveRequest::~CActiveRequest()
{
    CCompletionTracker& tracker = *session.tracker.Get();
    CLock hold(tracker.lock);
    tracker.activeRequest = nullptr;
    if (tracker.callPending)
    {
        tracker.callPending = false;
        tracker.abandoned.push_back(std::move(transfer));
    }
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
