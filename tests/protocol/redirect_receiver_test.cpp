#include <winsock2.h>

#include "protocol/drive/redirect_receiver.h"
#include "transport/http_session.h"
#include "util/scoped.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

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

// A state as long as the sign-in's (shorter ones are never matched).
constexpr char STATE[] = "S1-state-of-one-sign-in";

class RedirectReceiverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver.Listen());
        port = PortOf(receiver.RedirectUri());
    }
    std::future<int> Receive(DWORD timeoutMs = 10000, HANDLE cancel = nullptr)
    {
        return std::async(std::launch::async,
                          [=, this] { return receiver.Receive(STATE, cancel, timeoutMs, redirect); });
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
    // A code's page waits for the exchange: signed in, or back to the program.
    struct Case
    {
        const char* target;
        int outcome;
        int finish; // 1 signed in, 0 not, -1 no call
        const char* page;
    } cases[] = {
        {"/?state=S1-state-of-one-sign-in&code=4%2F0Ab", REDIRECT_CODE, 1, REDIRECT_SIGNED_IN_TEXT},
        {"/?state=S1-state-of-one-sign-in&code=4%2F0Ab", REDIRECT_CODE, 0, REDIRECT_RETURN_TEXT},
        {"/?state=S1-state-of-one-sign-in&code=4%2F0Ab", REDIRECT_CODE, -1, REDIRECT_RETURN_TEXT},
        {"/?error=access_denied&state=S1-state-of-one-sign-in", REDIRECT_REFUSED, -1, REDIRECT_REFUSED_TEXT},
    };
    for (const Case& c : cases)
    {
        auto one = std::make_unique<CRedirectReceiver>();
        ASSERT_TRUE(one->Listen());
        CRedirect got;
        auto outcome = std::async(std::launch::async, [&] { return one->Receive(STATE, nullptr, 10000, got); });
        auto answer = std::async(std::launch::async, [&] { return Get(PortOf(one->RedirectUri()), c.target); });
        EXPECT_EQ(outcome.get(), c.outcome) << c.target;
        if (c.finish >= 0)
            one->Finish(c.finish == 1);
        one.reset();
        std::string page = answer.get();
        EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
        EXPECT_NE(page.find(c.page), std::string::npos) << page;
    }
    EXPECT_TRUE(redirect.code.empty());
}

// Any local program can reach the listener: a redirect of another sign-in, or of none, is
// told so and the wait goes on; idle connections beyond the limit make room for the
// browser's, the one idle longest first.
TEST_F(RedirectReceiverTest, StrayRedirectsAndIdleConnectionsDoNotKeepTheRealOneOut)
{
    auto outcome = Receive();
    std::vector<SOCKET> idle;
    for (size_t i = 0; i < REDIRECT_MAX_CONNECTIONS + 2; ++i)
        idle.push_back(ConnectTo(port));
    for (const char* stray : {"/?state=another-state-of-a-sign-in&code=X", "/?code=X", "/?error=access_denied",
                              "/?state=S1-state-of-one-sign-i&code=X"})
    {
        std::string answer = Get(port, stray);
        EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << stray << ": " << answer;
        EXPECT_NE(answer.find(REDIRECT_FOREIGN_TEXT), std::string::npos) << answer;
    }
    auto answer = std::async(std::launch::async,
                             [this] { return Get(port, "/?code=REAL&state=S1-state-of-one-sign-in"); });
    EXPECT_EQ(outcome.get(), REDIRECT_CODE);
    EXPECT_EQ(redirect.code, L"REAL");
    receiver.Finish(true);
    EXPECT_NE(answer.get().find(REDIRECT_SIGNED_IN_TEXT), std::string::npos);
    for (SOCKET s : idle)
        closesocket(s);
}

TEST_F(RedirectReceiverTest, AStateTooShortToTrustIsNeverWaitedFor)
{
    for (const char* state : {"", "S1", "S1-state-of-one-sign"})
    {
        CRedirectReceiver one;
        ASSERT_TRUE(one.Listen());
        CRedirect got;
        EXPECT_EQ(one.Receive(state, nullptr, 60000, got), REDIRECT_FAILED) << state;
        EXPECT_EQ(ConnectTo(PortOf(one.RedirectUri())), INVALID_SOCKET) << "nobody listens any more";
    }
}

TEST_F(RedirectReceiverTest, OtherRequestsAndIdleConnectionsDoNotEndIt)
{
    auto outcome = Receive();
    // A connection that never sends, like a browser's spare one.
    SOCKET idle = ConnectTo(port);
    ASSERT_NE(idle, INVALID_SOCKET);
    EXPECT_EQ(Get(port, "/favicon.ico").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(Get(port, "/?scope=x").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(Exchange(ConnectTo(port),
                       "POST /?code=x&state=S1-state-of-one-sign-in HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                  .rfind("HTTP/1.1 404", 0),
              0u);
    // The head may arrive in pieces.
    SOCKET slow = ConnectTo(port);
    send(slow, "GET /?code=C7&sta", 17, 0);
    Sleep(50);
    auto answer = std::async(std::launch::async, [slow] {
        return Exchange(slow, "te=S1-state-of-one-sign-in HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    });
    EXPECT_EQ(outcome.get(), REDIRECT_CODE);
    EXPECT_EQ(redirect.code, L"C7");
    receiver.Finish(true);
    EXPECT_NE(answer.get().find(REDIRECT_SIGNED_IN_TEXT), std::string::npos);
    closesocket(idle);
    // One-shot: nobody listens any more.
    EXPECT_EQ(ConnectTo(port), INVALID_SOCKET);
}

TEST_F(RedirectReceiverTest, ABrowserStyleClientFollowsTheRedirect)
{
    auto outcome = std::async(std::launch::async, [this] {
        int received = receiver.Receive(STATE, nullptr, 10000, redirect);
        receiver.Finish(true);
        return received;
    });
    CInternetHandle internet(InternetOpenW(L"test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    std::wstring url = receiver.RedirectUri() + L"?state=S1-state-of-one-sign-in&code=4%2F0AX%2B";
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
    auto cancelled = Receive(60000, cancel.Get());
    SOCKET idle = ConnectTo(port);
    Sleep(50);
    SetEvent(cancel.Get());
    EXPECT_EQ(cancelled.get(), REDIRECT_CANCELLED);
    closesocket(idle);

    CRedirectReceiver other;
    ASSERT_TRUE(other.Listen());
    CRedirect got;
    EXPECT_EQ(other.Receive(STATE, nullptr, 100, got), REDIRECT_TIMED_OUT);
    EXPECT_EQ(CRedirectReceiver().Receive(STATE, nullptr, 100, got), REDIRECT_FAILED);
}
