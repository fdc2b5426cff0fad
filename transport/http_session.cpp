/*
 * Ties the tracker and handles to a session's lifetime, and supplies the stock reply sink, whose
 * short count ends a request.
 */
#include "transport/http_session.h"

#include "transport/completion.h"

CHttpSession::CHttpSession()
    : completionEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), tracker(new CCompletionTracker)
{
    tracker->session = this;
}

CHttpSession::~CHttpSession()
{
    // Members are destroyed after this body, so the tracker is released once the handles are
    // closed.
    hConnect.Reset();
    if (hInternet)
        InternetSetStatusCallbackW(hInternet.Get(), nullptr);
    hInternet.Reset();
}

DWORD WriteReplyToStream(DWORD /*status*/, long long /*contentLength*/, const BYTE* data, DWORD length,
                         void* context)
{
    std::streamsize put =
        static_cast<std::streambuf*>(context)->sputn(reinterpret_cast<const char*>(data), length);
    return static_cast<DWORD>(put);
}
