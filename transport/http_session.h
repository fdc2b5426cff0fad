// One blocking HTTPS exchange at a time over WinInet in asynchronous mode, with streamed
// bodies in pieces (1024 bytes unless a request asks for more), a byte counter for progress
// and a stop event. Requests share the platform's kept-alive connections, except that a
// request which ended before its whole reply was read leaves no connection to a later one.
#pragma once

#include "util/critical_section.h"
#include "util/scoped.h"

#include <windows.h>
#include <wininet.h>

#include <streambuf>
#include <string>
#include <vector>

enum
{
    REQ_OK = 0,
    REQ_STOPPED = 1,
    REQ_NETWORK_ERROR = 2,
    REQ_BODY_READ_ERROR = 3,
    REQ_REPLY_WRITE_ERROR = 4,
};

inline constexpr DWORD TRANSPORT_CHUNK_SIZE = 1024;
inline constexpr DWORD TRANSPORT_MAX_PIECE_SIZE = 65536;

// Called for each reply chunk (1 byte up to the request's piece size); contentLength is -1
// when the reply has none. Returning anything but length ends the request with
// REQ_REPLY_WRITE_ERROR, or with REQ_STOPPED when the stop event is set by then.
using ReplyCallback = DWORD (*)(DWORD status, long long contentLength, const BYTE* data, DWORD length,
                                void* context);

// The standard sink: appends to the std::streambuf given as context.
DWORD WriteReplyToStream(DWORD status, long long contentLength, const BYTE* data, DWORD length, void* context);

using CInternetHandle = CReleasedBy<HINTERNET, InternetCloseHandle>;

// The part of a session that the platform's status callback reaches (transport/completion.h).
struct CCompletionTracker;
void ReleaseTracker(CCompletionTracker* tracker);

class CHttpSession
{
public:
    CHttpSession();
    ~CHttpSession();
    CHttpSession(const CHttpSession&) = delete;
    CHttpSession& operator=(const CHttpSession&) = delete;

    CCriticalSection lock; // guards bytesSent (and the upload job's totalBytes)
    long long bytesSent = 0;
    CInternetHandle hInternet; // opened by the first request, kept until destruction
    CInternetHandle hConnect;  // the current request's connection only
    volatile DWORD lastError = 0;
    CHandle completionEvent;
    HANDLE requestStopEvent = nullptr;
    int waitCount = 1;

    // Context of every handle: told apart from the session because a call abandoned by a
    // stop may report its completion after the session is gone.
    CReleasedBy<CCompletionTracker*, ReleaseTracker> tracker;
};

// A header of the reply that the caller wants to see; absent ones stay not present.
struct CReplyHeader
{
    const wchar_t* name;
    std::wstring value;
    bool present = false;
};

// What a request may ask beyond the defaults, which are those of the documents service.
struct CRequestOptions
{
    DWORD pieceSize = TRANSPORT_CHUNK_SIZE; // body and reply pieces, 1..TRANSPORT_MAX_PIECE_SIZE
    // Off: a redirect status is the reply (a 308 means "resume here" to some services).
    bool followRedirects = true;
    // Off: plain HTTP, for a server on this computer that the user named so (the host then
    // always carries its port).
    bool secure = true;
    std::vector<CReplyHeader>* replyHeaders = nullptr;
};

// host: "name" or "name:port" (443 without a port; a value of another form fails as
// ERROR_INTERNET_NAME_NOT_RESOLVED). headers: complete "Name: value\n" lines or null. body:
// read with sgetn, exactly bodyLength bytes; null without a body. The platform announces at
// most 4 GiB - 1 bytes, so a longer (or negative) length fails as ERROR_INVALID_PARAMETER
// before anything is sent. stopEvent: null or INVALID_HANDLE_VALUE for none. True when the
// whole reply reached the callback, whatever the HTTP status; otherwise kind is 1..4 and,
// for REQ_NETWORK_ERROR, error holds the platform's code. A reply that ends before its
// Content-Length is a REQ_NETWORK_ERROR (ERROR_INTERNET_CONNECTION_ABORTED), and so is a
// connection that ends before any reply (ERROR_HTTP_INVALID_SERVER_RESPONSE). Such a request
// of a method whose repeat does no harm (GET, HEAD, PUT, DELETE, OPTIONS, PROPFIND), sent on a
// kept-alive connection the server may have closed meanwhile, is sent once more at once on a
// new connection when its body can be read again from where it started.
bool SendRequest(const std::wstring& host, DWORD& status, CHttpSession& session, int& kind, DWORD& error,
                 ReplyCallback callback, void* context, const wchar_t* verb, const std::wstring& objectName,
                 const wchar_t* headers, std::streambuf* body, long long bodyLength, HANDLE stopEvent,
                 const CRequestOptions& options = {});
