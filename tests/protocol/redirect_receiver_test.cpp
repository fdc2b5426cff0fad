/*
 * Plays the browser against a receiver that waits on the loopback address for one sign-in
 * redirect. Receive blocks, so it runs on another thread while the test connects, sends a request
 * and reads the page that comes back; the outcome is then taken from the future.
 * ParseRedirectTarget is tested alone, without sockets. winsock2.h has to come before any header
 * that brings in windows.h, which would otherwise pull in the older winsock.h and its clashing
 * declarations.
 */
#include <winsock2.h>

#include "protocol/drive/redirect_receiver.h"
#include "transport/http_session.h"
#include "util/scoped.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace
{
// Keeps Winsock started for as long as the object lives. Start-ups are counted per process, so
// each one needs its matching clean-up.
struct CWinsock
{
    CWinsock()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~CWinsock() { WSACleanup(); }
};

unsigned short PortOf(const std::wstring& uri)
{
    return static_cast<unsigned short>(std::stoi(uri.substr(uri.rfind(L':') + 1)));
}

// Returns INVALID_SOCKET when the connection is refused, which one test uses as proof that nobody
// is listening. Otherwise the caller owns the socket and must close it.
SOCKET ConnectTo(unsigned short port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Sends the request head and reads the whole answer.
std::string Exchange(SOCKET s, const std::string& head)
{
    send(s, head.data(), static_cast<int>(head.size()), 0);
    std::string answer;
    char piece[1024];
    int got;
    // Reads until the other side closes or an error ends it, so the receiver has to close the
    // connection after its answer or this would wait on. The socket is closed here and must not be
    // used again.
    while ((got = recv(s, piece, sizeof(piece), 0)) > 0)
        answer.append(piece, got);
    closesocket(s);
    return answer;
}

std::string Get(unsigned short port, const std::string& target)
{
    return Exchange(ConnectTo(port), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

class RedirectReceiverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver.Listen());
        port = PortOf(receiver.RedirectUri());
    }
    // The async policy is needed: a deferred call would not start until get(), and the client
    // would wait for an answer nobody is sending. The call writes to the fixture's redirect, so
    // read that only after get() has returned.
    std::future<int> Receive(DWORD timeoutMs = 10000, HANDLE cancel = nullptr)
    {
        return std::async(std::launch::async,
                          [=, this] { return receiver.Receive("S1", cancel, timeoutMs, redirect); });
    }

    // Declared before the receiver so that it is destroyed after it, while the receiver's sockets
    // still need Winsock.
    CWinsock winsock;
    CRedirectReceiver receiver;
    unsigned short port = 0;
    CRedirect redirect;
};
} // namespace

TEST(ParseRedirectTarget, DecodesTheQuery)
{
    // A plus sign becomes a space and percent escapes are read as UTF-8. A broken escape stays as
    // it is: "100%25%zz" gives "100%%zz". Names without a value and empty pairs are accepted, and
    // only the path "/" counts as a redirect, even with no query.
    struct Case
    {
        const char* target;
        bool parsed;
        const wchar_t* code;
        const wchar_t* state;
        const wchar_t* error;
    } cases[] = {
        {"/?state=S1&code=4%2F0Ab-c_d&scope=x", true, L"4/0Ab-c_d", L"S1", L""},
        {"/?code=a+b%20c&state=%C3%A9t%C3%A9", true, L"a b c", L"\u00e9t\u00e9", L""},
        {"/?error=access_denied&state=S1", true, L"", L"S1", L"access_denied"},
        {"/?code=&state&&=x&code", true, L"", L"", L""},
        {"/?code=100%25%zz", true, L"100%%zz", L"", L""},
        {"/", true, L"", L"", L""},
        {"/favicon.ico", false, L"", L"", L""},
        {"/callback?code=x", false, L"", L"", L""},
    };
    for (const Case& c : cases)
    {
        CRedirect redirect;
        EXPECT_EQ(ParseRedirectTarget(c.target, redirect), c.parsed) << c.target;
        EXPECT_EQ(redirect.code, c.code) << c.target;
        EXPECT_EQ(redirect.state, c.state) << c.target;
        EXPECT_EQ(redirect.error, c.error) << c.target;
    }
}

TEST_F(RedirectReceiverTest, ListensOnTheLoopbackAtAPortOfItsOwn)
{
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test.
    EXPECT_EQ(receiver.RedirectUri().rfind(L"http://127.0.0.1:", 0), 0u);
    EXPECT_NE(port, 0);
    EXPECT_EQ(receiver.RedirectUri().back(), L'/');
}

TEST_F(RedirectReceiverTest, OutcomesAndPages)
{
    // The state is checked before anything else: a refusal with no state comes out as a wrong
    // state, not as a refusal. The browser gets a 200 page in each of these cases.
    struct Case
    {
        const char* target;
        int outcome;
        const char* page;
    } cases[] = {
        {"/?state=S1&code=4%2F0Ab", REDIRECT_CODE, REDIRECT_SIGNED_IN_TEXT},
        {"/?error=access_denied&state=S1", REDIRECT_REFUSED, REDIRECT_REFUSED_TEXT},
        {"/?state=S2&code=4%2F0Ab", REDIRECT_WRONG_STATE, REDIRECT_REFUSED_TEXT},
        {"/?error=access_denied", REDIRECT_WRONG_STATE, REDIRECT_REFUSED_TEXT},
    };
    for (const Case& c : cases)
    {
        // Each case needs a receiver of its own, since one stops listening after its redirect. The
        // future is declared after the receiver and got, so on an early exit it waits for the
        // thread before they are destroyed.
        CRedirectReceiver one;
        ASSERT_TRUE(one.Listen());
        CRedirect got;
        auto outcome = std::async(std::launch::async, [&] { return one.Receive("S1", nullptr, 10000, got); });
        std::string answer = Get(PortOf(one.RedirectUri()), c.target);
        EXPECT_EQ(outcome.get(), c.outcome) << c.target;
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
        EXPECT_NE(answer.find(c.page), std::string::npos) << answer;
    }
    EXPECT_TRUE(redirect.code.empty());
}

TEST_F(RedirectReceiverTest, OtherRequestsAndIdleConnectionsDoNotEndIt)
{
    auto outcome = Receive();
    // A connection that never sends, like a browser's spare one.
    SOCKET idle = ConnectTo(port);
    ASSERT_NE(idle, INVALID_SOCKET);
    EXPECT_EQ(Get(port, "/favicon.ico").rfind("HTTP/1.1 404", 0), 0u);
    // The path is right but there is neither a code nor an error, so it is turned away and the
    // wait goes on. The POST below carries a good code and state and is turned away for its
    // method.
    EXPECT_EQ(Get(port, "/?scope=x").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(Exchange(ConnectTo(port), "POST /?code=x&state=S1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                  .rfind("HTTP/1.1 404", 0),
              0u);
    // The head may arrive in pieces.
    SOCKET slow = ConnectTo(port);
    // Sends the 17 characters up to the middle of the word "state". The pause makes it likely that
    // they arrive alone, so the receiver has to join the pieces before it parses.
    send(slow, "GET /?code=C7&sta", 17, 0);
    Sleep(50);
    std::string answer = Exchange(slow, "te=S1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(outcome.get(), REDIRECT_CODE);
    EXPECT_EQ(redirect.code, L"C7");
    EXPECT_NE(answer.find(REDIRECT_SIGNED_IN_TEXT), std::string::npos);
    closesocket(idle);
    // One-shot: nobody listens any more.
    EXPECT_EQ(ConnectTo(port), INVALID_SOCKET);
}

// Uses WinINet in place of the hand-written client, to check that a real HTTP stack accepts the
// answer.
TEST_F(RedirectReceiverTest, ABrowserStyleClientFollowsTheRedirect)
{
    auto outcome = Receive();
    CInternetHandle internet(InternetOpenW(L"test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    // The code ends in an escaped plus, which must come back as "+". Unescaped it would turn into
    // a space.
    std::wstring url = receiver.RedirectUri() + L"?state=S1&code=4%2F0AX%2B";
    // The flags keep the cache out of it, so the request really reaches the receiver. The call
    // waits for the reply's head, which is why Receive must already be running.
    CInternetHandle request(InternetOpenUrlW(internet.Get(), url.c_str(), nullptr, 0,
                                             INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0));
    ASSERT_TRUE(request);
    std::string page;
    char piece[512];
    DWORD got = 0;
    while (InternetReadFile(request.Get(), piece, sizeof(piece), &got) && got > 0)
        page.append(piece, got);
    EXPECT_EQ(outcome.get(), REDIRECT_CODE);
    EXPECT_EQ(redirect.code, L"4/0AX+");
    EXPECT_NE(page.find(REDIRECT_SIGNED_IN_TEXT), std::string::npos);
}

TEST_F(RedirectReceiverTest, CancelAndTimeOut)
{
    CHandle cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The limit of 60 seconds is far beyond the test's own pauses, so an early return can come
    // only from the event. The silent connection is open at that moment and must not hold up the
    // cancel.
    auto cancelled = Receive(60000, cancel.Get());
    SOCKET idle = ConnectTo(port);
    Sleep(50);
    SetEvent(cancel.Get());
    EXPECT_EQ(cancelled.get(), REDIRECT_CANCELLED);
    closesocket(idle);

    CRedirectReceiver other;
    ASSERT_TRUE(other.Listen());
    CRedirect got;
    EXPECT_EQ(other.Receive("S1", nullptr, 100, got), REDIRECT_TIMED_OUT);
    // A receiver that never listened fails, and does not report a time-out.
    EXPECT_EQ(CRedirectReceiver().Receive("S1", nullptr, 100, got), REDIRECT_FAILED);
}
