// Inside the transport: WinInet's asynchronous calls turned back into blocking steps, and
// the bookkeeping that keeps a stopped request's late completion away from the next request
// and from freed memory.
//
// A stop closes the request's handles without waiting for its outstanding call, and the
// platform may still finish that call much later (Wine lets it run until the server
// answers), writing into the call's buffers and then reporting REQUEST_COMPLETE. So only
// completions of the active request count; the buffers of an abandoned call stay alive
// until its own completion frees them; and the tracker that the callback reaches outlives
// its session while any such call is outstanding.
#pragma once

#include "transport/http_session.h"

#include <memory>
#include <unordered_map>
#include <vector>

// The memory that the platform writes while a call of one request is outstanding: the
// reads' buffer descriptor and chunk, the writes' byte count.
struct CTransferBuffer
{
    HINTERNET request = nullptr;
    INTERNET_BUFFERSW buffers{};
    DWORD written = 0;
    DWORD pieceSize = TRANSPORT_CHUNK_SIZE; // of this request's chunks
    BYTE chunk[TRANSPORT_MAX_PIECE_SIZE];
};

// Every field is guarded by lock. A late completion names its old request handle, which the
// platform keeps allocated until that report is done, so it never equals activeRequest; and
// because the test and the signal happen under lock, which CActiveRequest also takes to
// retire a request, a completion is either counted before the retirement or known as late.
//
// Requests share the platform's kept-alive connections. A request that did not end with its
// whole reply read (stopped, cut, failed, or its reply refused) may leave its connection in
// the platform's pool still owing a reply or still waiting for body bytes, and the next
// request on it would read that old reply as its own. The platform puts a connection back
// into its pool before it reports the request handle closing, and keeps the handle's value
// allocated until that report is done; so at that report, for such a request, the whole pool
// is emptied (the pool is the process's, not the root handle's). The tracker lives until
// every request handle of its session has been reported closing.
struct CCompletionTracker
{
    CCriticalSection lock;
    CHttpSession* session = nullptr; // null once the session is gone
    HINTERNET activeRequest = nullptr;
    bool callPending = false; // the active request's last call has not completed yet
    // The platform connected the active request to the server itself: it did not take a
    // kept-alive connection from its pool.
    bool newConnection = false;
    std::vector<std::unique_ptr<CTransferBuffer>> abandoned;
    // Retired request handles not yet reported closing; true: its connection must not serve
    // another request.
    std::unordered_map<HINTERNET, bool> closingRequests;
};

// Installed on the root handle; the platform calls it on a thread of its own, and for a
// request whose last reference the caller's close drops, within that close.
void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                             DWORD informationLength);

// Makes request the session's active request, with a fresh transfer buffer, for the lifetime
// of this object, which must end before the request handle is closed. A call still
// outstanding then (a stop won its wait) is abandoned together with the buffer. Unless its
// whole reply was read, the request's connection is kept from serving another request.
class CActiveRequest
{
public:
    CActiveRequest(CHttpSession& session, HINTERNET request);
    ~CActiveRequest();
    CActiveRequest(const CActiveRequest&) = delete;
    CActiveRequest& operator=(const CActiveRequest&) = delete;

    CTransferBuffer& Transfer() { return *transfer; }
    void ReplyRead() { replyRead = true; }
    // Whether the request went out on a connection that an earlier request had used.
    bool ReusedConnection() const;

private:
    CHttpSession& session;
    std::unique_ptr<CTransferBuffer> transfer;
    bool replyRead = false;
};

void BeginCall(CHttpSession& session);
// For a call that finished at once: no completion will come.
void EndCall(CHttpSession& session);
// TRUE: REQ_OK. FALSE without ERROR_IO_PENDING: REQ_NETWORK_ERROR with GetLastError. Pending:
// the completion (REQ_NETWORK_ERROR when it carries an error) or the stop event (REQ_STOPPED).
bool AwaitCompletion(CHttpSession& session, BOOL result, int& kind);

// One asynchronous call of the active request, from start to completion or stop.
template <typename Call>
bool CallAndWait(CHttpSession& session, int& kind, Call call)
{
    BeginCall(session);
    return AwaitCompletion(session, call(), kind);
}

// One asynchronous call of the active request that is started but not waited for; if it
// is still outstanding when the request is retired, it is abandoned.
template <typename Call>
void CallWithoutWaiting(CHttpSession& session, Call call)
{
    BeginCall(session);
    BOOL result = call();
    if (result || GetLastError() != ERROR_IO_PENDING)
        EndCall(session);
}

// True while the last call's completion has not arrived: nothing more may be asked of the
// request then, since the platform still owns its buffers.
bool CallOutstanding(CHttpSession& session);

// The look at the stop event between body and reply chunks. Each look is a round trip to
// the platform's server, so while chunks flow it is taken every STOP_POLL_INTERVAL_MS
// (the first chunk included); a call that waits still ends on the stop event at once.
inline constexpr ULONGLONG STOP_POLL_INTERVAL_MS = 10;

// The stop event's state now, without the poll's interval.
bool StopSignalled(const CHttpSession& session);

class CStopPoll
{
public:
    bool Signalled(const CHttpSession& session);

private:
    ULONGLONG next = 0;
};
