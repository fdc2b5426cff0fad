#include "transport/http_session.h"

#include "tests/support/emulator_control.h"
#include "util/text.h"

#include "service_constants.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using std::chrono::steady_clock;

// Far below what the tests would take without a prompt end (a 60-second stall, a gigabyte
// body, a server waiting for missing body bytes), far above what a prompt end costs.
constexpr auto PROMPTLY = std::chrono::seconds(10);

// What one Send gives back. SendRequest is handed status, kind and error to fill in, so a test
// sees the initial values here for whatever it left untouched.
struct CExchange
{
    bool sent = false;
    DWORD status = 0;
    int kind = -1;
    DWORD error = 0;
    std::string reply;
};

// Gives any number of bytes of a fixed pattern without holding them.
class CPatternBuffer : public std::streambuf
{
protected:
    // Only the bulk read is overridden, so a reader has to use sgetn; reading single characters
    // would see the end at once. The full count is given each time and position runs on between
    // calls, so the stream has no end and the pattern continues across chunks.
    std::streamsize xsgetn(char* data, std::streamsize count) override
    {
        for (std::streamsize i = 0; i < count; ++i)
            data[i] = static_cast<char>('a' + (position++ % 26));
        return count;
    }

private:
    long long position = 0;
};

// With i * 7 alone the pattern would repeat every 256 bytes, and swapped or lost chunks of 1024
// could go unnoticed. The i / 251 term prevents that: bytes 0 and 256 would both be 0, but the
// second becomes 1.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
}

// Takes the session's lock because the conditions given to StopWhen call this from their own
// thread while Send is changing the count.
long long BytesSent(CHttpSession& session)
{
    CLock hold(session.lock);
    return session.bytesSent;
}

// GoogleTest builds a new fixture for each test, so every test starts with a new session and an
// unset stop event. Connections and handles are carried over only between the requests of one
// test.
class HttpSessionTest : public testing::Test
{
protected:
    void SetUp() override { emulator.Reset(); }

    // sink and sinkContext belong together. Without a context the sink is given the local buffer,
    // which suits the default WriteReplyToStream and is what fills the reply field; with a context
    // of the caller's own, that field stays empty.
    CExchange Send(const std::wstring& host, const wchar_t* verb, const std::wstring& path,
                   std::streambuf* body = nullptr, long long bodyLength = 0, const wchar_t* headers = nullptr,
                   ReplyCallback sink = WriteReplyToStream, void* sinkContext = nullptr,
                   const CRequestOptions& options = {})
    {
        CExchange exchange;
        std::stringbuf reply;
        exchange.sent = SendRequest(host, exchange.status, session, exchange.kind, exchange.error, sink,
                                    sinkContext ? sinkContext : &reply, verb, path, headers, body, bodyLength,
                                    stop.Get(), options);
        exchange.reply = reply.str();
        return exchange;
    }

    CExchange Send(const wchar_t* verb, const std::wstring& path, std::streambuf* body = nullptr,
                   long long bodyLength = 0)
    {
        return Send(emulator.Host(), verb, path, body, bodyLength);
    }

    // Sets the stop event from another thread once ready() holds, or after 30 seconds,
    // unless the thread is told to end first (as its destructor does).
    template <typename Ready>
    std::jthread StopWhen(Ready ready)
    {
        // ready runs on this thread, about every 10 ms. The jthread's destructor asks it to end
        // and waits for it, so callers that go on to another request keep it in an inner scope:
        // after the closing brace no late SetEvent can follow their ResetEvent.
        return std::jthread([this, ready](std::stop_token ending) {
            for (int waited = 0; waited < 30000 && !ending.stop_requested() && !ready(); waited += 10)
                Sleep(10);
            if (!ending.stop_requested())
                SetEvent(stop.Get());
        });
    }

    // After a failed request the session serves the next one as new, on the same root handle.
    void ExpectNextRequestWorks(HINTERNET rootBefore)
    {
        // The stop that ended the previous request is still set and would end this one as well.
        ResetEvent(stop.Get());
        std::stringbuf body("next body");
        CExchange next;
        {
            // Should the request hang on a spoilt connection, the test fails rather than hangs.
            std::jthread watchdog = StopWhen([] { return false; });
            next = Send(L"POST", L"/accounts/ClientLogin", &body, 9);
        }
        EXPECT_TRUE(next.sent);
        EXPECT_EQ(next.kind, REQ_OK);
        // The body is no valid login, hence the 400. It still counts as REQ_OK, because the reply
        // was read to its end.
        EXPECT_EQ(next.status, 400u);
        // Exactly the 9 bytes of this body: the count starts again with each request instead of
        // adding to what the failed one had sent.
        EXPECT_EQ(BytesSent(session), 9);
        EXPECT_EQ(session.hInternet.Get(), rootBefore);
        EXPECT_EQ(session.waitCount, 1);
        EXPECT_FALSE(session.hConnect);
        CJson log = emulator.Log();
        ASSERT_GT(log.Size(), 0u);
        const CJson& last = log[log.Size() - 1];
        EXPECT_EQ(last["path"].AsString(), "/accounts/ClientLogin");
        // The hash would differ if bytes of the failed request's body had got into this one.
        EXPECT_EQ(last["bodySha256"].AsString(), Sha256Hex("next body"));
    }

    CEmulator emulator;
    CHttpSession session;
    // Manual-reset, so that one SetEvent is seen by each later wait or check and not just by the
    // first.
    CHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

TEST_F(HttpSessionTest, GetWithoutBodyEndsTheRequestAndReadsTheReply)
{
    // The two headers are parted by a bare \n, and the log below has to show them as separate
    // headers.
    CExchange get = Send(emulator.Host(), L"GET", L"/", nullptr, 0, L"X-Probe: one\nGData-Version: 3.0\n");
    EXPECT_TRUE(get.sent);
    EXPECT_EQ(get.kind, REQ_OK);
    EXPECT_EQ(get.error, 0u);
    EXPECT_EQ(get.status, 200u);
    EXPECT_NE(get.reply.find("<h1>Paperlift docs emulator</h1>"), std::string::npos) << get.reply;
    EXPECT_EQ(session.waitCount, 1);
    EXPECT_FALSE(session.hConnect);

    CJson log = emulator.Log();
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log[0]["method"].AsString(), "GET");
    EXPECT_EQ(log[0]["path"].AsString(), "/");
    EXPECT_EQ(log[0]["bodyLength"].AsInt(), 0);
    const CJson& headers = log[0]["headers"];
    EXPECT_EQ(headers["User-Agent"].AsWide(), SERVICE_USER_AGENT);
    EXPECT_EQ(headers["X-Probe"].AsString(), "one");
    EXPECT_EQ(headers["GData-Version"].AsString(), "3.0");
}

TEST_F(HttpSessionTest, PostBodyArrivesWholeWhateverItsLength)
{
    // The empty body is still a stream and not a null pointer as in a GET, and it must be
    // announced with a Content-Length of 0.
    for (size_t size : {0u, 1u, 1024u, 1025u, 70001u})
    {
        SCOPED_TRACE(size);
        // SetUp empties the log only once per test; without this the second size would find two
        // entries.
        emulator.ClearLog();
        std::string bytes = Pattern(size);
        std::stringbuf body(bytes);
        // Without a leading slash, as the login passes its path.
        CExchange post = Send(L"POST", L"accounts/ClientLogin", &body, static_cast<long long>(size));
        EXPECT_TRUE(post.sent);
        EXPECT_EQ(post.kind, REQ_OK);
        EXPECT_EQ(post.status, 400u);
        EXPECT_EQ(post.reply, "Error=BadRequest\n");
        EXPECT_EQ(BytesSent(session), static_cast<long long>(size));

        CJson log = emulator.Log();
        ASSERT_EQ(log.Size(), 1u);
        EXPECT_EQ(log[0]["path"].AsString(), "/accounts/ClientLogin");
        EXPECT_EQ(log[0]["headers"]["Content-Length"].AsString(), std::to_string(size));
        EXPECT_EQ(log[0]["bodyLength"].AsInt(), static_cast<long long>(size));
        EXPECT_EQ(log[0]["bodySha256"].AsString(), Sha256Hex(bytes));
    }
}

TEST_F(HttpSessionTest, BodyStreamThatEndsEarlyIsABodyReadError)
{
    // Leaves a kept-alive connection that the platform would like to reuse.
    ASSERT_TRUE(Send(L"GET", L"/favicon.ico").sent);
    HINTERNET root = session.hInternet.Get();
    std::stringbuf body(Pattern(1500));
    auto start = steady_clock::now();
    // 3000 bytes are announced but the stream holds 1500, so the request can never be completed.
    CExchange post = Send(L"POST", L"/accounts/ClientLogin", &body, 3000);
    // Not after the server has given up waiting for the other 1500 bytes.
    EXPECT_LT(steady_clock::now() - start, PROMPTLY);
    EXPECT_FALSE(post.sent);
    EXPECT_EQ(post.kind, REQ_BODY_READ_ERROR);
    // The failure is the stream's and not a platform call's, so there is no error code to report.
    EXPECT_EQ(post.error, 0u);
    EXPECT_EQ(BytesSent(session), 1500);
    EXPECT_FALSE(session.hConnect);
    ExpectNextRequestWorks(root);
}

// Keeps everything the session delivers, with the content length it was told for each chunk. Take
// is static to fit the callback type and finds its object through context. Returning the full
// length means that the chunk was accepted; a smaller count would end the reply.
struct CRecordingSink
{
    std::string bytes;
    std::vector<long long> lengths;
    DWORD largestChunk = 0;

    static DWORD Take(DWORD, long long contentLength, const BYTE* data, DWORD length, void* context)
    {
        CRecordingSink& sink = *static_cast<CRecordingSink*>(context);
        sink.bytes.append(reinterpret_cast<const char*>(data), length);
        sink.lengths.push_back(contentLength);
        sink.largestChunk = std::max(sink.largestChunk, length);
        return length;
    }
};

TEST_F(HttpSessionTest, SinkGetsTheContentLengthOrMinusOneAndTheWholeReply)
{
    // A long title makes the overview page span several chunks.
    emulator.CreateFolder(EMULATOR_ACCOUNT, std::wstring(5000, L'x'), "");
    CRecordingSink plain;
    CExchange first = Send(emulator.Host(), L"GET", L"/", nullptr, 0, nullptr, CRecordingSink::Take, &plain);
    ASSERT_TRUE(first.sent);
    ASSERT_GT(plain.bytes.size(), 5000u);
    EXPECT_EQ(plain.largestChunk, TRANSPORT_CHUNK_SIZE);
    // One entry per chunk, each equal to the size of the whole reply and not of the chunk: a reply
    // of N bytes in three chunks gives N, N, N.
    EXPECT_EQ(plain.lengths, std::vector<long long>(plain.lengths.size(), plain.bytes.size()));

    emulator.AddFault(CJson::Object{{"path", "^/$"}, {"noContentLength", true}});
    CRecordingSink unannounced;
    CExchange second = Send(emulator.Host(), L"GET", L"/", nullptr, 0, nullptr, CRecordingSink::Take, &unannounced);
    EXPECT_TRUE(second.sent);
    EXPECT_EQ(second.kind, REQ_OK);
    EXPECT_EQ(unannounced.bytes, plain.bytes);
    EXPECT_LE(unannounced.largestChunk, TRANSPORT_CHUNK_SIZE);
    EXPECT_EQ(unannounced.lengths, std::vector<long long>(unannounced.lengths.size(), -1));
}

TEST_F(HttpSessionTest, LargerPiecesCarryTheSameBytes)
{
    // The title alone is more than twice the 65536-byte piece, so there is enough to deliver for
    // pieces above the default size to appear.
    emulator.CreateFolder(EMULATOR_ACCOUNT, std::wstring(150000, L'x'), "");
    CRequestOptions large;
    large.pieceSize = 65536;
    CRecordingSink plain, pieces;
    ASSERT_TRUE(Send(emulator.Host(), L"GET", L"/", nullptr, 0, nullptr, CRecordingSink::Take, &plain).sent);
    ASSERT_TRUE(Send(emulator.Host(), L"GET", L"/", nullptr, 0, nullptr, CRecordingSink::Take, &pieces, large).sent);
    EXPECT_EQ(pieces.bytes, plain.bytes);
    EXPECT_GT(pieces.largestChunk, TRANSPORT_CHUNK_SIZE);
    EXPECT_LE(pieces.largestChunk, 65536u);

    emulator.ClearLog();
    // 200001 is 3 * 65536 + 3393, so the body does not end on a piece boundary and the shorter
    // rest has to arrive too.
    std::string bytes = Pattern(200001);
    std::stringbuf body(bytes);
    CExchange post = Send(emulator.Host(), L"POST", L"/accounts/ClientLogin", &body, 200001, nullptr,
                          WriteReplyToStream, nullptr, large);
    EXPECT_TRUE(post.sent);
    EXPECT_EQ(BytesSent(session), 200001);
    CJson log = emulator.Log();
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log[0]["bodySha256"].AsString(), Sha256Hex(bytes));
}

TEST_F(HttpSessionTest, PutAndTheReplyHeadersAsked)
{
    // SendRequest writes present and value into these elements through the pointer in options, so
    // the vector has to live until the call returns.
    std::vector<CReplyHeader> headers = {{L"Content-Type"}, {L"Location"}};
    CRequestOptions options;
    options.followRedirects = false;
    options.replyHeaders = &headers;
    std::stringbuf body("put body");
    CExchange put = Send(emulator.Host(), L"PUT", L"/", &body, 8, L"Content-Range: bytes 0-7/8\n",
                         WriteReplyToStream, nullptr, options);
    EXPECT_TRUE(put.sent);
    EXPECT_EQ(put.status, 405u);
    EXPECT_TRUE(headers[0].present);
    // rfind from position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(headers[0].value.rfind(L"application/", 0), 0u) << headers[0].value;
    // present tells a header that did not come from one that came empty; value is empty in both
    // cases.
    EXPECT_FALSE(headers[1].present);
    EXPECT_EQ(headers[1].value, L"");
    CJson log = emulator.Log();
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log[0]["method"].AsString(), "PUT");
    EXPECT_EQ(log[0]["headers"]["Content-Range"].AsString(), "bytes 0-7/8");
}

// Accepts one byte less than it is offered, which the session takes as a refusal. If stopToSet is
// given, the stop event is set before the refusal is returned, so the session finds both at once.
struct CShortSink
{
    HANDLE stopToSet;
    int calls = 0;

    static DWORD Take(DWORD, long long, const BYTE*, DWORD length, void* context)
    {
        CShortSink& sink = *static_cast<CShortSink*>(context);
        ++sink.calls;
        if (sink.stopToSet)
            SetEvent(sink.stopToSet);
        return length - 1;
    }
};

TEST_F(HttpSessionTest, ShortCountFromTheSinkEndsTheReply)
{
    // The same refusal is reported in two ways: alone it is a write error, but with the stop event
    // set it is a stop.
    struct Case
    {
        bool stopMeanwhile;
        int kind;
    } cases[] = {{false, REQ_REPLY_WRITE_ERROR}, {true, REQ_STOPPED}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stopMeanwhile);
        ResetEvent(stop.Get());
        CShortSink sink{c.stopMeanwhile ? stop.Get() : nullptr};
        CExchange get = Send(emulator.Host(), L"GET", L"/", nullptr, 0, nullptr, CShortSink::Take, &sink);
        EXPECT_FALSE(get.sent);
        EXPECT_EQ(get.kind, c.kind);
        EXPECT_EQ(get.error, 0u);
        // The status is known before the first chunk reaches the sink, so it is reported even
        // though the request failed.
        EXPECT_EQ(get.status, 200u);
        EXPECT_EQ(sink.calls, 1);
    }
}

// The stop comes with the sink's refusal of a later chunk, just after the poll looked.
struct CStoppingSink
{
    HANDLE stopToSet;
    int calls = 0;

    static DWORD Take(DWORD, long long, const BYTE*, DWORD length, void* context)
    {
        CStoppingSink& sink = *static_cast<CStoppingSink*>(context);
        // The first chunk is accepted, so that the refusal falls on the second, when the transfer
        // is already under way.
        if (++sink.calls == 1)
            return length;
        SetEvent(sink.stopToSet);
        return 0;
    }
};

TEST_F(HttpSessionTest, AStopThatComesWithARefusedChunkIsAStop)
{
    // The page has to be longer than one chunk, or the sink would not be called a second time and
    // would refuse nothing.
    emulator.CreateFolder(EMULATOR_ACCOUNT, std::wstring(5000, L'x'), "");
    // Repeated because the outcome could depend on when the session looks at the event.
    for (int round = 0; round < 5; ++round)
    {
        ResetEvent(stop.Get());
        CStoppingSink sink{stop.Get()};
        CExchange get = Send(emulator.Host(), L"GET", L"/", nullptr, 0, nullptr, CStoppingSink::Take, &sink);
        EXPECT_FALSE(get.sent);
        EXPECT_EQ(get.kind, REQ_STOPPED) << round;
        EXPECT_EQ(sink.calls, 2);
    }
}

TEST_F(HttpSessionTest, AReplyCutBeforeItsLengthIsANetworkFailure)
{
    emulator.CreateFolder(EMULATOR_ACCOUNT, std::wstring(5000, L'x'), "");
    // With 0 the connection ends right after the headers, with 3000 in the middle of the page. The
    // status has arrived in both cases, and only the announced length shows that something is
    // missing.
    for (long long cut : {0LL, 3000LL})
    {
        emulator.AddFault(CJson::Object{{"path", "^/$"}, {"closeAfterReplyBytes", cut}});
        CExchange get = Send(L"GET", L"/");
        EXPECT_FALSE(get.sent) << cut;
        EXPECT_EQ(get.kind, REQ_NETWORK_ERROR) << cut;
        EXPECT_EQ(get.error, static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED)) << cut;
        EXPECT_EQ(get.status, 200u) << cut;
        // Only an upper bound, as bytes that were sent before the cut need not have reached the
        // sink.
        EXPECT_LE(get.reply.size(), static_cast<size_t>(cut)) << cut;
    }
    // Without a length the end of the connection is the end of the reply.
    emulator.AddFault(CJson::Object{{"path", "^/$"}, {"noContentLength", true}});
    EXPECT_TRUE(Send(L"GET", L"/").sent);
}

TEST_F(HttpSessionTest, AConnectionClosedBeforeAnyReplyIsANetworkFailure)
{
    for (const wchar_t* verb : {L"GET", L"POST"})
    {
        SCOPED_TRACE(ToUtf8(verb));
        // Twice: a GET on a kept-alive connection is sent once more on a new one.
        emulator.AddFault(CJson::Object{{"path", "^/accounts/ClientLogin$"}, {"noReply", true}, {"count", 2}});
        std::stringbuf body("Email=x");
        bool post = wcscmp(verb, L"POST") == 0;
        CExchange exchange = Send(verb, L"/accounts/ClientLogin", post ? &body : nullptr, post ? 7 : 0);
        EXPECT_FALSE(exchange.sent);
        EXPECT_EQ(exchange.kind, REQ_NETWORK_ERROR);
        EXPECT_EQ(exchange.error, static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
        EXPECT_EQ(exchange.reply, "");
        emulator.ClearFaults();
    }
    ExpectNextRequestWorks(session.hInternet.Get());
}

TEST_F(HttpSessionTest, TheNextRequestIsNotSentOnAConnectionThatIsStillClosing)
{
    // The first reply's connection, which its request asked to close, is still open when
    // the next request goes out, and is closed without reading it.
    emulator.AddFault(CJson::Object{{"path", "^/favicon.ico$"}, {"closeLate", 3}});
    EXPECT_EQ(Send(emulator.Host(), L"GET", L"/favicon.ico", nullptr, 0, L"Connection: close\n").status, 404u);
    // Had this gone out on the old connection, it would have been left without a reply.
    CExchange next = Send(L"GET", L"/");
    EXPECT_TRUE(next.sent);
    EXPECT_EQ(next.kind, REQ_OK);
    EXPECT_EQ(next.status, 200u);
}

// The emulator's number of the connection that each logged request came on.
std::vector<long long> Connections(const CJson& log)
{
    std::vector<long long> connections;
    for (size_t i = 0; i < log.Size(); ++i)
        connections.push_back(log[i]["connection"].AsInt());
    return connections;
}

TEST_F(HttpSessionTest, ConsecutiveRequestsShareOneConnection)
{
    std::stringbuf body("Email=x");
    EXPECT_TRUE(Send(L"GET", L"/favicon.ico").sent);
    EXPECT_TRUE(Send(L"POST", L"/accounts/ClientLogin", &body, 7).sent);
    // An error status does not cost the connection either, as long as the reply is read to its
    // end.
    emulator.AddFault(CJson::Object{{"path", "^/$"}, {"status", 503}});
    EXPECT_EQ(Send(L"GET", L"/").status, 503u);
    EXPECT_TRUE(Send(L"GET", L"/").sent);
    CJson log = emulator.Log();
    ASSERT_EQ(log.Size(), 4u);
    EXPECT_EQ(Connections(log), std::vector<long long>(4, log[0]["connection"].AsInt()));
    // The header may be missing altogether, so Has is asked before its value is compared.
    for (size_t i = 0; i < log.Size(); ++i)
        EXPECT_FALSE(log[i]["headers"].Has("Connection") &&
                     ToUpper(log[i]["headers"]["Connection"].AsWide()) == L"CLOSE");
}

// A service closes connections that wait for their next request a while: the platform finds
// most of them closed before it reuses them, but one closed just as a request goes out
// answers nothing. A request whose repeat does no harm is then sent once more at once on a
// new connection; a POST is not (it may have been carried out), nor a request on a new one.
TEST_F(HttpSessionTest, ARequestOnAConnectionTheServiceClosedMeanwhileGoesOnceMoreOnANewOne)
{
    emulator.Post("/config", CJson::Object{{"idleCloseSeconds", 0.5}});
    EXPECT_EQ(Send(L"GET", L"/").status, 200u);
    Sleep(1500);
    EXPECT_EQ(Send(L"GET", L"/").status, 200u);
    emulator.Post("/config", CJson::Object{{"idleCloseSeconds", CJson()}});

    struct Case
    {
        const wchar_t* verb;
        const char* body;
        bool repeated;
    } cases[] = {{L"GET", "", true}, {L"PUT", "Email=y", true}, {L"POST", "Email=y", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8(c.verb));
        EXPECT_EQ(Send(L"GET", L"/").status, 200u); // a connection in the pool
        emulator.ClearLog();
        emulator.AddFault(CJson::Object{{"path", "^/accounts/ClientLogin$"}, {"closeAfterBodyBytes", 0}});
        std::stringbuf body(c.body);
        long long length = static_cast<long long>(strlen(c.body));
        CExchange exchange = Send(c.verb, L"/accounts/ClientLogin", length > 0 ? &body : nullptr, length);
        CJson log = emulator.Log();
        EXPECT_EQ(exchange.sent, c.repeated) << exchange.error;
        ASSERT_EQ(log.Size(), c.repeated ? 2u : 1u);
        EXPECT_TRUE(log[0]["status"].IsNull());
        if (!c.repeated)
            continue;
        EXPECT_NE(log[0]["connection"].AsInt(), log[1]["connection"].AsInt());
        EXPECT_FALSE(log[1]["status"].IsNull());
        EXPECT_EQ(log[1]["bodySha256"].AsString(), Sha256Hex(c.body));
        EXPECT_EQ(BytesSent(session), length);
    }
}

// A request that ends before its whole reply was read leaves its connection owing a reply
// or waiting for body bytes: whatever the platform makes of it, no later request is sent on
// it, neither the next one nor one after the stopped request's own reply has come.
TEST_F(HttpSessionTest, AConnectionIsNotReusedAfterARequestThatEndedEarly)
{
    emulator.CreateFolder(EMULATOR_ACCOUNT, std::wstring(5000, L'x'), "");
    enum
    {
        STOP_WHILE_LATE,
        STOP_IN_BODY,
        REFUSED_REPLY,
        SHORT_BODY,
    };
    struct Case
    {
        const char* what;
        int how;
        int kind;
    } cases[] = {{"stop while the reply is late", STOP_WHILE_LATE, REQ_STOPPED},
                 {"stop between body chunks", STOP_IN_BODY, REQ_STOPPED},
                 {"reply refused by the sink", REFUSED_REPLY, REQ_REPLY_WRITE_ERROR},
                 {"body stream ended early", SHORT_BODY, REQ_BODY_READ_ERROR}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        emulator.ClearLog();
        ResetEvent(stop.Get());
        // Puts a kept-alive connection in place for the early request to use, and makes entry 0 of
        // this case's log.
        ASSERT_TRUE(Send(L"GET", L"/favicon.ico").sent);
        CExchange early;
        CPatternBuffer endless;
        std::stringbuf shortBody(Pattern(1500));
        // It has no event to set, so the refusal stays a write error and does not turn into a
        // stop.
        CShortSink refusing{nullptr};
        switch (c.how)
        {
        case STOP_WHILE_LATE:
        {
            emulator.AddFault(CJson::Object{{"path", "^/$"}, {"delay", 1}});
            // Entry 0 is the favicon request, so more than one entry means that the server has
            // received the delayed request. An earlier stop might end it before it was sent at
            // all.
            std::jthread stopper = StopWhen([this] { return emulator.Log().Size() > 1; });
            early = Send(L"GET", L"/");
            break;
        }
        case STOP_IN_BODY:
        {
            std::jthread stopper = StopWhen([this] { return BytesSent(session) > 0; });
            early = Send(L"POST", L"/accounts/ClientLogin", &endless, 1LL << 30);
            break;
        }
        case REFUSED_REPLY:
            early = Send(emulator.Host(), L"GET", L"/", nullptr, 0, nullptr, CShortSink::Take, &refusing);
            break;
        case SHORT_BODY:
            early = Send(L"POST", L"/accounts/ClientLogin", &shortBody, 3000);
            break;
        }
        EXPECT_EQ(early.kind, c.kind);

        ResetEvent(stop.Get());
        CExchange next = Send(L"GET", L"/favicon.ico");
        EXPECT_TRUE(next.sent);
        EXPECT_EQ(next.status, 404u);
        // The text matters as well as the status: a reply left over from the early request would
        // be the page and not this line.
        EXPECT_EQ(next.reply, "Not found\n");
        // Past the late reply of the first case.
        Sleep(1500);
        CExchange later = Send(L"GET", L"/favicon.ico");
        EXPECT_EQ(later.status, 404u);
        EXPECT_EQ(later.reply, "Not found\n");

        // The early request comes on the first one's kept-alive connection unless the pool
        // was emptied meanwhile, which an earlier early request does when the platform
        // reports its handle closed: under load that report can come seconds late.
        std::vector<long long> connections = Connections(emulator.Log());
        // The entries are the favicon request, the early one, next and later, in that order. A
        // request whose body was never completed is logged too, so all four cases give four
        // entries.
        ASSERT_EQ(connections.size(), 4u);
        EXPECT_NE(connections[2], connections[1]);
        EXPECT_NE(connections[3], connections[1]);
    }
}

// sent and REQ_OK say only that the exchange was completed. A 503 passes as well as a 200, so
// callers have to look at the status themselves.
TEST_F(HttpSessionTest, AnyStatusReadToTheEndIsSuccess)
{
    emulator.AddFault(CJson::Object{{"path", "^/$"}, {"status", 503}, {"code", "Busy"}});
    struct Case
    {
        const wchar_t* path;
        DWORD status;
        const char* replyPart;
    } cases[] = {{L"/favicon.ico", 404, "Not found\n"}, {L"/", 503, "<code>Busy</code>"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8(c.path));
        CExchange get = Send(L"GET", c.path);
        EXPECT_TRUE(get.sent);
        EXPECT_EQ(get.kind, REQ_OK);
        EXPECT_EQ(get.status, c.status);
        EXPECT_NE(get.reply.find(c.replyPart), std::string::npos) << get.reply;
    }
}

TEST_F(HttpSessionTest, StopWhileTheServerStallsEndsPromptly)
{
    ASSERT_TRUE(Send(L"GET", L"/favicon.ico").sent);
    HINTERNET root = session.hInternet.Get();
    // Otherwise the favicon request's entry would satisfy the stopper at once, before the stalled
    // request had gone out.
    emulator.ClearLog();
    emulator.AddFault(CJson::Object{{"path", "^/$"}, {"delay", 60}});

    auto start = steady_clock::now();
    CExchange stopped;
    {
        std::jthread stopper = StopWhen([this] { return emulator.Log().Size() > 0; });
        stopped = Send(L"GET", L"/");
    }
    EXPECT_LT(steady_clock::now() - start, PROMPTLY);
    EXPECT_FALSE(stopped.sent);
    EXPECT_EQ(stopped.kind, REQ_STOPPED);
    EXPECT_EQ(stopped.error, 0u);
    // The stop came before any reply header, so there is no status to report.
    EXPECT_EQ(stopped.status, 0u);
    ExpectNextRequestWorks(root);
}

TEST_F(HttpSessionTest, StopBetweenBodyChunksEndsPromptly)
{
    const long long length = 1LL << 30;
    CPatternBuffer body;
    auto start = steady_clock::now();
    CExchange stopped;
    {
        std::jthread stopper = StopWhen([this] { return BytesSent(session) > 0; });
        stopped = Send(L"POST", L"/accounts/ClientLogin", &body, length);
    }
    EXPECT_LT(steady_clock::now() - start, PROMPTLY);
    EXPECT_FALSE(stopped.sent);
    EXPECT_EQ(stopped.kind, REQ_STOPPED);
    EXPECT_EQ(stopped.error, 0u);
    // Together the two bounds show that the stop took effect within the body, neither before its
    // first chunk nor after its last.
    EXPECT_GT(BytesSent(session), 0);
    EXPECT_LT(BytesSent(session), length);
    ExpectNextRequestWorks(session.hInternet.Get());
}

// The stopped request's call goes on inside the platform and reports its completion two
// seconds in, while the next request still waits for its own reply.
TEST_F(HttpSessionTest, LateCompletionOfAStoppedRequestIsNotTakenForTheNextOne)
{
    // The order matters: the request to be stopped needs the 2 seconds and the next one the 5. The
    // other way round, the next reply could be over before the stopped request's completion came
    // in.
    emulator.AddFault(CJson::Object{{"path", "^/$"}, {"delay", 2}});
    emulator.AddFault(CJson::Object{{"path", "^/$"}, {"delay", 5}});
    CExchange stopped;
    {
        std::jthread stopper = StopWhen([this] { return emulator.Log().Size() > 0; });
        stopped = Send(L"GET", L"/");
    }
    ASSERT_EQ(stopped.kind, REQ_STOPPED);

    ResetEvent(stop.Get());
    CExchange next = Send(L"GET", L"/");
    EXPECT_TRUE(next.sent);
    EXPECT_EQ(next.kind, REQ_OK);
    EXPECT_EQ(next.error, 0u);
    EXPECT_EQ(next.status, 200u);
    // The closing tag shows that the page was read to its end and not broken off by the late
    // completion.
    EXPECT_NE(next.reply.find("</html>"), std::string::npos) << next.reply;
}

TEST_F(HttpSessionTest, HostThatCannotBeResolvedIsANameLookupFailure)
{
    // The .invalid domain is reserved and does not resolve. The second host carries a port, which
    // must not change the outcome, and the third has spaces and cannot be a host name; all three
    // have to give the same error.
    for (const wchar_t* host : {L"no-such-host.invalid", L"no-such-host.invalid:8443", L"not a host name"})
    {
        SCOPED_TRACE(ToUtf8(host));
        CExchange get = Send(host, L"GET", L"/");
        EXPECT_FALSE(get.sent);
        EXPECT_EQ(get.kind, REQ_NETWORK_ERROR);
        EXPECT_EQ(get.error, static_cast<DWORD>(ERROR_INTERNET_NAME_NOT_RESOLVED));
        EXPECT_EQ(session.lastError, static_cast<DWORD>(ERROR_INTERNET_NAME_NOT_RESOLVED));
        EXPECT_FALSE(session.hConnect);
    }
}

TEST_F(HttpSessionTest, ServerWithUntrustedCertificateIsRefused)
{
    CExchange get = Send(emulator.UntrustedHost(), L"GET", L"/");
    EXPECT_FALSE(get.sent);
    EXPECT_EQ(get.kind, REQ_NETWORK_ERROR);
    // Which certificate error the platform reports is left open. INTERNET_ERROR_BASE is 12000, so
    // any code from 12001 to 12999 will do.
    EXPECT_GT(get.error, static_cast<DWORD>(INTERNET_ERROR_BASE));
    EXPECT_LT(get.error, static_cast<DWORD>(INTERNET_ERROR_BASE + 1000));
    EXPECT_EQ(get.status, 0u);
}

TEST_F(HttpSessionTest, PlainHttpOnlyWhenTheRequestAsksForIt)
{
    // The emulator's control port speaks plain HTTP on 127.0.0.1.
    char control[64] = {};
    ASSERT_GT(GetEnvironmentVariableA("PAPERLIFT_TEST_CONTROL", control, sizeof(control)), 0u);
    std::wstring host = ToWide(control, -1, CP_ACP);
    CRequestOptions plain;
    plain.secure = false;
    CExchange health = Send(host, L"GET", L"/health", nullptr, 0, nullptr, WriteReplyToStream, nullptr, plain);
    EXPECT_TRUE(health.sent);
    EXPECT_EQ(health.status, 200u);
    EXPECT_NE(health.reply.find("\"ok\": true"), std::string::npos) << health.reply;

    CExchange secure = Send(host, L"GET", L"/health");
    EXPECT_FALSE(secure.sent);
    EXPECT_EQ(secure.kind, REQ_NETWORK_ERROR);
    EXPECT_EQ(secure.status, 0u);
}

TEST_F(HttpSessionTest, BodyTooLongToAnnounceIsRefusedBeforeAnythingIsSent)
{
    CPatternBuffer body;
    // 0x100000000 is one more than a DWORD can hold, and the platform takes the total body length
    // as a DWORD. Cut to 32 bits, it would be announced as 0.
    CExchange post = Send(L"POST", L"/accounts/ClientLogin", &body, 0x100000000LL);
    EXPECT_FALSE(post.sent);
    EXPECT_EQ(post.kind, REQ_NETWORK_ERROR);
    EXPECT_EQ(post.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(emulator.Log().Size(), 0u);
}

// Fails at the first bulk read, when the request is already open but none of its body has been
// read.
class CThrowingBuffer : public std::streambuf
{
protected:
    std::streamsize xsgetn(char*, std::streamsize) override { throw std::runtime_error("disk gone"); }
};

DWORD ThrowingSink(DWORD, long long, const BYTE*, DWORD, void*) { throw std::runtime_error("sink gone"); }

TEST_F(HttpSessionTest, ExceptionFromBodyOrSinkPassesThroughAndLeavesNothingOpen)
{
    ASSERT_TRUE(Send(L"GET", L"/favicon.ico").sent);
    HINTERNET root = session.hInternet.Get();
    CThrowingBuffer throwingBody;
    std::stringbuf reply;
    // The exception leaves Send without a CExchange to look at, so the session's state has to be
    // judged by the request that follows.
    EXPECT_THROW(Send(L"POST", L"/accounts/ClientLogin", &throwingBody, 10), std::runtime_error);
    ExpectNextRequestWorks(root);
    // This time the exception comes while a reply is being read, with the server's answer only
    // partly taken.
    EXPECT_THROW(Send(emulator.Host(), L"GET", L"/", nullptr, 0, nullptr, ThrowingSink, &reply), std::runtime_error);
    ExpectNextRequestWorks(root);
}
} // namespace
