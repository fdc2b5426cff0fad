#include "transport/completion.h"
#include "transport/http_session.h"
#include "util/host_port.h"

#include "service_constants.h"

#include <algorithm>
#include <climits>
#include <cwchar>

namespace
{
constexpr DWORD REQUEST_FLAGS = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE | INTERNET_FLAG_PRAGMA_NOCACHE;

DWORD_PTR ContextOf(CHttpSession& session) { return reinterpret_cast<DWORD_PTR>(session.tracker.Get()); }

bool Connect(CHttpSession& session, const std::wstring& host)
{
    session.hConnect.Reset();
    std::wstring name;
    INTERNET_PORT port = 0;
    if (!SplitHostPort(host, name, port))
    {
        // The settings accept only names the platform could look up; anything else cannot
        // be resolved either.
        session.lastError = ERROR_INTERNET_NAME_NOT_RESOLVED;
        return false;
    }
    if (!session.hInternet)
    {
        session.hInternet.Reset(
            InternetOpenW(SERVICE_USER_AGENT, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC));
        if (session.hInternet)
            InternetSetStatusCallbackW(session.hInternet.Get(), StatusCallback);
    }
    // Without a context, so the platform reports nothing for it: an abandoned request keeps
    // its connection handle alive, possibly past the session's tracker.
    if (session.hInternet)
        session.hConnect.Reset(InternetConnectW(session.hInternet.Get(), name.c_str(), port, nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0));
    if (!session.hConnect)
        session.lastError = GetLastError();
    return static_cast<bool>(session.hConnect);
}

// Ends a request whose body was cut short without waiting: the server waits for the
// missing bytes and would answer only when it gives up. Retiring the request abandons that
// call and with it the connection, which must not carry another request after such a body
// (the platform would hand it to the next request otherwise, whose bytes would then
// complete this body).
void EndCutShortBody(CHttpSession& session, HINTERNET request)
{
    CallWithoutWaiting(session, [&] { return HttpEndRequestW(request, nullptr, HSR_ASYNC, ContextOf(session)); });
}

// Takes the body from the stream chunk by chunk while it lasts, writes it out and counts it.
void WriteBody(CHttpSession& session, CTransferBuffer& transfer, HINTERNET request, int& kind, std::streambuf& body,
               long long bodyLength)
{
    CStopPoll stop;
    long long taken = 0;
    while (taken < bodyLength)
    {
        std::streamsize want = std::min<long long>(transfer.pieceSize, bodyLength - taken);
        std::streamsize got = body.sgetn(reinterpret_cast<char*>(transfer.chunk), want);
        if (got <= 0)
        {
            kind = REQ_BODY_READ_ERROR;
            return;
        }
        taken += got;
        transfer.written = 0;
        if (!CallAndWait(session, kind, [&] {
                return InternetWriteFile(request, transfer.chunk, static_cast<DWORD>(got), &transfer.written);
            }))
            return;
        {
            CLock hold(session.lock);
            session.bytesSent += transfer.written;
        }
        if (stop.Signalled(session))
        {
            kind = REQ_STOPPED;
            return;
        }
    }
}

// Sends the head and the body, then ends the request. A failure in the body loop stands,
// with its error code, whatever ending the request gives.
bool SendBody(CHttpSession& session, CTransferBuffer& transfer, HINTERNET request, int& kind, const wchar_t* headers,
              std::streambuf* body, long long bodyLength)
{
    INTERNET_BUFFERSW& head = transfer.buffers;
    head = {};
    head.dwStructSize = sizeof(head);
    head.lpcszHeader = headers;
    head.dwHeadersLength = headers ? static_cast<DWORD>(wcslen(headers)) : 0;
    head.dwBufferTotal = static_cast<DWORD>(bodyLength);
    if (!CallAndWait(session, kind,
                     [&] { return HttpSendRequestExW(request, &head, nullptr, HSR_ASYNC, ContextOf(session)); }))
        return false;

    if (body)
    {
        try
        {
            WriteBody(session, transfer, request, kind, *body, bodyLength);
        }
        catch (...)
        {
            EndCutShortBody(session, request);
            throw;
        }
    }
    // A write whose wait the stop won is still the platform's: nothing more is asked of the
    // request then.
    if (CallOutstanding(session))
        return false;
    bool loopFailed = kind != REQ_OK;
    DWORD loopError = session.lastError;
    if (kind == REQ_BODY_READ_ERROR)
        EndCutShortBody(session, request);
    else
    {
        int endKind = REQ_OK;
        CallAndWait(session, endKind,
                    [&] { return HttpEndRequestW(request, nullptr, HSR_ASYNC, ContextOf(session)); });
        if (!loopFailed)
            kind = endKind;
    }
    if (loopFailed)
        session.lastError = loopError;
    return kind == REQ_OK;
}

// The reply's Content-Length, -1 without one. Read as text: as a 32-bit number the
// platform cannot tell lengths of 4 GiB and more, and Wine reports an absent header as
// 0xFFFFFFFF instead of failing.
long long ContentLength(HINTERNET request)
{
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr) || text[0] == L'\0')
        return -1;
    long long length = 0;
    for (const wchar_t* c = text; *c != L'\0'; ++c)
    {
        if (*c < L'0' || *c > L'9' || length > (LLONG_MAX - 9) / 10)
            return -1;
        length = length * 10 + (*c - L'0');
    }
    return length;
}

// Each header's value as the platform finds it in the reply's head.
void ReadReplyHeaders(HINTERNET request, std::vector<CReplyHeader>& headers)
{
    for (CReplyHeader& header : headers)
    {
        std::vector<wchar_t> buffer(std::max<size_t>(wcslen(header.name) + 1, 256));
        for (;;)
        {
            // The custom query takes the name in the buffer and writes the value over it.
            wcscpy(buffer.data(), header.name);
            DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
            header.present = HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, buffer.data(), &size, nullptr);
            if (header.present || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                break;
            buffer.resize(size / sizeof(wchar_t) + 1);
        }
        header.value = header.present ? std::wstring(buffer.data()) : std::wstring();
    }
}

bool ReadReply(CHttpSession& session, CTransferBuffer& transfer, HINTERNET request, DWORD status, int& kind,
               ReplyCallback callback, void* context)
{
    CStopPoll stop;
    long long contentLength = ContentLength(request);
    long long received = 0;

    INTERNET_BUFFERSW& buffers = transfer.buffers;
    for (;;)
    {
        buffers = {};
        buffers.dwStructSize = sizeof(buffers);
        buffers.lpvBuffer = transfer.chunk;
        buffers.dwBufferLength = transfer.pieceSize;
        if (!CallAndWait(session, kind,
                         [&] { return InternetReadFileExW(request, &buffers, IRF_ASYNC, ContextOf(session)); }))
            return false;
        DWORD got = buffers.dwBufferLength;
        if (got == 0)
        {
            // The platform ends a reply whose connection closed early like a whole one.
            if (contentLength != -1 && received < contentLength)
            {
                session.lastError = ERROR_INTERNET_CONNECTION_ABORTED;
                kind = REQ_NETWORK_ERROR;
                return false;
            }
            return true;
        }
        received += got;
        bool accepted = callback(status, contentLength, transfer.chunk, got, context) == got;
        if (!accepted)
            kind = REQ_REPLY_WRITE_ERROR;
        // A refusal ends the reply at once, so whether a stop came meanwhile is looked at then
        // rather than left to the last poll: a stopped request never reads as the sink's failure.
        if (accepted ? stop.Signalled(session) : StopSignalled(session))
        {
            kind = REQ_STOPPED;
            return false;
        }
        if (!accepted)
            return false;
    }
}

// unanswered: the request failed before any reply, on a connection an earlier request had
// used (one the server may have closed while it waited in the pool).
bool RunRequest(CHttpSession& session, DWORD& status, int& kind, ReplyCallback callback, void* context,
                const wchar_t* verb, const std::wstring& objectName, const wchar_t* headers, std::streambuf* body,
                long long bodyLength, HANDLE stopEvent, const CRequestOptions& options, bool& unanswered)
{
    unanswered = false;
    bool stoppable = stopEvent && stopEvent != INVALID_HANDLE_VALUE;
    session.requestStopEvent = stoppable ? stopEvent : nullptr;
    session.waitCount = stoppable ? 2 : 1;
    CScopeGuard resetWaitCount([&session] { session.waitCount = 1; });
    {
        CLock hold(session.lock);
        session.bytesSent = 0;
    }

    DWORD flags = (options.secure ? REQUEST_FLAGS : REQUEST_FLAGS & ~INTERNET_FLAG_SECURE) |
                  (options.followRedirects ? 0 : INTERNET_FLAG_NO_AUTO_REDIRECT);
    CInternetHandle request(HttpOpenRequestW(session.hConnect.Get(), verb, objectName.c_str(), nullptr, nullptr,
                                             nullptr, flags, ContextOf(session)));
    if (!request)
    {
        session.lastError = GetLastError();
        kind = REQ_NETWORK_ERROR;
        return false;
    }
    CActiveRequest active(session, request.Get());
    active.Transfer().pieceSize = std::clamp<DWORD>(options.pieceSize, 1, TRANSPORT_MAX_PIECE_SIZE);
    auto noReply = [&] {
        unanswered = kind == REQ_NETWORK_ERROR && active.ReusedConnection();
        return false;
    };
    if (!SendBody(session, active.Transfer(), request.Get(), kind, headers, body, bodyLength))
        return noReply();

    DWORD code = 0;
    DWORD size = sizeof(code);
    if (!HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr))
    {
        session.lastError = GetLastError();
        kind = REQ_NETWORK_ERROR;
        return noReply();
    }
    // Wine ends a request whose connection closed before any reply as a success with no
    // status: that is no HTTP reply at all, and the request may be tried again.
    if (code == 0)
    {
        session.lastError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        kind = REQ_NETWORK_ERROR;
        return noReply();
    }
    status = code;
    if (options.replyHeaders)
        ReadReplyHeaders(request.Get(), *options.replyHeaders);
    if (!ReadReply(session, active.Transfer(), request.Get(), status, kind, callback, context))
        return false;
    active.ReplyRead();
    return true;
}

// The methods a client may send again when it cannot know whether the first was applied
// (RFC 7231, section 4.2.2; PROPFIND by RFC 4918).
bool IsIdempotent(const wchar_t* verb)
{
    for (const wchar_t* method : {L"GET", L"HEAD", L"PUT", L"DELETE", L"OPTIONS", L"PROPFIND"})
        if (wcscmp(verb, method) == 0)
            return true;
    return false;
}

// Where the body stream stands, -1 when it cannot be moved back there.
std::streamoff BodyPosition(std::streambuf* body)
{
    return body != nullptr ? static_cast<std::streamoff>(body->pubseekoff(0, std::ios::cur, std::ios::in)) : 0;
}

bool Rewind(std::streambuf* body, std::streamoff position)
{
    return body == nullptr || (position >= 0 && body->pubseekpos(position, std::ios::in) == position);
}
} // namespace

bool SendRequest(const std::wstring& host, DWORD& status, CHttpSession& session, int& kind, DWORD& error,
                 ReplyCallback callback, void* context, const wchar_t* verb, const std::wstring& objectName,
                 const wchar_t* headers, std::streambuf* body, long long bodyLength, HANDLE stopEvent,
                 const CRequestOptions& options)
{
    status = 0;
    kind = REQ_OK;
    error = 0;
    // The platform announces the body length as 32 bits; a longer body would go out under a
    // wrong Content-Length.
    if (bodyLength < 0 || bodyLength > MAXDWORD)
    {
        session.lastError = ERROR_INVALID_PARAMETER;
        kind = REQ_NETWORK_ERROR;
        error = session.lastError;
        return false;
    }
    if (!Connect(session, host))
    {
        kind = REQ_NETWORK_ERROR;
        error = session.lastError;
        return false;
    }
    CScopeGuard closeConnection([&session] { session.hConnect.Reset(); });

    std::streamoff bodyStart = BodyPosition(body);
    bool unanswered = false;
    bool sent = RunRequest(session, status, kind, callback, context, verb, objectName, headers, body, bodyLength,
                           stopEvent, options, unanswered);
    // A kept-alive connection that the server closed while it waited answers nothing: as a
    // browser does, a request that changes nothing is sent once more, at once, on a new
    // connection (the pool's others may be as old). Any other failure stands.
    if (!sent && unanswered && IsIdempotent(verb) && Rewind(body, bodyStart))
    {
        InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
        kind = REQ_OK;
        sent = RunRequest(session, status, kind, callback, context, verb, objectName, headers, body, bodyLength,
                          stopEvent, options, unanswered);
    }
    if (kind == REQ_NETWORK_ERROR)
        error = session.lastError;
    return sent;
}
