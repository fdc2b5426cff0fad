#include <winsock2.h>
#include <ws2tcpip.h>

#include "protocol/drive/redirect_receiver.h"

#include "util/text.h"

#include <shlwapi.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
// The browser's request head is a few hundred bytes; anything this long is not a redirect.
constexpr size_t MAX_HEAD_SIZE = 16384;
// How long a cancel may go unnoticed.
constexpr ULONGLONG CANCEL_POLL_MS = 50;

struct CConnection
{
    CSocket socket;
    std::string head;
    ULONGLONG lastHeard = 0; // GetTickCount64 time it was accepted or last sent bytes
};

enum
{
    HEAD_INCOMPLETE = 0, // more is to come
    HEAD_DONE = 1,       // closed, too long, or another request (answered 404)
    HEAD_REDIRECT = 2,   // a redirect's parameters, whoever it belongs to
};

// Plus signs are replaced before the escapes, so that an escaped plus survives: "a%2Bb+c" becomes
// "a+b c".
std::wstring Decode(std::string text)
{
    for (char& c : text)
        if (c == '+')
            c = ' ';
    // The platform replaces each "%XX" by its byte in place; the bytes are UTF-8.
    if (!text.empty() && FAILED(UrlUnescapeA(text.data(), nullptr, nullptr, URL_UNESCAPE_INPLACE)))
        return {};
    // Unescaping shortens the text in place but not the string's size, so the length is taken from
    // the terminating null.
    return ToWide(text.c_str(), -1, CP_UTF8);
}

// The text goes into the page as it is, so callers pass fixed wording and nothing taken from the
// request. Closing the socket stays with the caller.
void Answer(SOCKET socket, const char* status, const char* text)
{
    std::string page = std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Paperlift</title>"
                                   "</head><body><p>") +
                       text + "</p></body></html>";
    std::string reply = std::string("HTTP/1.1 ") + status +
                        "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: "
                        "close\r\nContent-Length: " +
                        std::to_string(page.size()) + "\r\n\r\n" + page;
    send(socket, reply.data(), static_cast<int>(reply.size()), 0);
    shutdown(socket, SD_SEND);
}

// Reads what arrived (select found the socket readable, so recv does not block).
int ReadHead(CConnection& connection, CRedirect& redirect)
{
    char piece[2048];
    int got = recv(connection.socket.Get(), piece, sizeof(piece), 0);
    if (got <= 0 || connection.head.size() + got > MAX_HEAD_SIZE)
        return HEAD_DONE;
    connection.head.append(piece, got);
    size_t lineEnd = connection.head.find("\r\n");
    if (connection.head.find("\r\n\r\n") == std::string::npos || lineEnd == std::string::npos)
        return HEAD_INCOMPLETE;
    // "GET target HTTP/1.1"
    std::string line = connection.head.substr(0, lineEnd);
    size_t firstSpace = line.find(' ');
    size_t lastSpace = line.rfind(' ');
    if (line.compare(0, 4, "GET ") == 0 && lastSpace > firstSpace &&
        ParseRedirectTarget(line.substr(firstSpace + 1, lastSpace - firstSpace - 1), redirect) &&
        (!redirect.code.empty() || !redirect.error.empty()))
        return HEAD_REDIRECT;
    Answer(connection.socket.Get(), "404 Not Found", "Not found.");
    return HEAD_DONE;
}

// A connection that sends nothing holds a place that the browser's redirect may need.
void CloseIdle(std::vector<CConnection>& connections, ULONGLONG now)
{
    std::erase_if(connections, [now](const CConnection& c) { return now - c.lastHeard >= REDIRECT_IDLE_CLOSE_MS; });
}

void Accept(SOCKET listener, std::vector<CConnection>& connections, ULONGLONG now)
{
    CSocket accepted(accept(listener, nullptr, nullptr));
    if (!accepted)
        return;
    if (connections.size() >= REDIRECT_MAX_CONNECTIONS)
    {
        auto oldest = std::min_element(connections.begin(), connections.end(),
                                       [](const CConnection& a, const CConnection& b) { return a.lastHeard < b.lastHeard; });
        connections.erase(oldest);
    }
    connections.push_back({std::move(accepted), {}, now});
}

// Waits up to waitMs for the listener or a connection to be readable; SOCKET_ERROR, 0 or
// the count of readable sockets.
int WaitReadable(SOCKET listener, const std::vector<CConnection>& connections, ULONGLONG waitMs, fd_set& readable)
{
    // Readiness is looked at level by level (a pending connection, unread bytes), and the
    // cancel event between looks.
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    for (const CConnection& connection : connections)
        FD_SET(connection.socket.Get(), &readable);
    timeval slice{0, static_cast<long>(std::min<ULONGLONG>(waitMs, CANCEL_POLL_MS) * 1000)};
    return select(0, &readable, nullptr, nullptr, &slice);
}
} // namespace

void CloseSocket(UINT_PTR socket)
{
    closesocket(socket);
}

bool ParseRedirectTarget(const std::string& target, CRedirect& redirect)
{
    redirect = {};
    size_t question = target.find('?');
    if (target.substr(0, question) != "/")
        return false;
    if (question == std::string::npos)
        return true;
    // For "/?a=1#x" the count is 5 - 1 - 1 = 3, which gives "a=1". Without a "#" the count is huge
    // and substr stops at the end. A "#" cannot precede the "?", because the path was just found
    // to be exactly "/".
    std::string query = target.substr(question + 1, target.find('#') - question - 1);
    size_t start = 0;
    while (start <= query.size())
    {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string field = query.substr(start, end - start);
        size_t equals = field.find('=');
        std::wstring name = Decode(field.substr(0, equals));
        // Only the first "=" separates, so "code=a=b" has the value "a=b". A field without one has
        // an empty value, and a repeated parameter keeps its last value.
        std::wstring value = equals == std::string::npos ? std::wstring() : Decode(field.substr(equals + 1));
        if (name == L"code")
            redirect.code = value;
        else if (name == L"state")
            redirect.state = value;
        else if (name == L"error")
            redirect.error = value;
        start = end + 1;
    }
    return true;
}

CRedirectReceiver::CRedirectReceiver()
{
    WSADATA data;
    // Remembered because WSACleanup may only balance a successful WSAStartup.
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CRedirectReceiver::~CRedirectReceiver()
{
    Finish(false);
    listener.Reset();
    if (started)
        WSACleanup();
}

bool CRedirectReceiver::Listen()
{
    if (!started || listener)
        return false;
    CSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof(address);
    // Nobody else may take the port while the browser is on its way.
    BOOL exclusive = TRUE;
    setsockopt(socket.Get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof(exclusive));
    if (bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(socket.Get(), SOMAXCONN) != 0 ||
        getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    listener = std::move(socket);
    port = ntohs(address.sin_port);
    return true;
}

std::wstring CRedirectReceiver::RedirectUri() const
{
    return L"http://127.0.0.1:" + std::to_wstring(port) + L"/";
}

namespace
{
// Accepts connections and reads their heads until one brings the redirect with the state
// (true, its connection in redirectSocket) or the wait ends (false, outcome says why).
bool AwaitRedirect(SOCKET listener, const std::wstring& state, HANDLE cancelEvent, DWORD timeoutMs,
                   CRedirect& redirect, CSocket& redirectSocket, int& outcome)
{
    std::vector<CConnection> connections;
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;)
    {
        if (cancelEvent && WaitForSingleObject(cancelEvent, 0) == WAIT_OBJECT_0)
        {
            outcome = REDIRECT_CANCELLED;
            return false;
        }
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
        {
            outcome = REDIRECT_TIMED_OUT;
            return false;
        }
        CloseIdle(connections, now);
        fd_set readable;
        int ready = WaitReadable(listener, connections, deadline - now, readable);
        if (ready == SOCKET_ERROR)
        {
            outcome = REDIRECT_FAILED;
            return false;
        }
        now = GetTickCount64();
        if (ready > 0 && FD_ISSET(listener, &readable))
            Accept(listener, connections, now);
        for (CConnection& connection : connections)
        {
            if (ready == 0 || !FD_ISSET(connection.socket.Get(), &readable))
                continue;
            CRedirect found;
            int head = ReadHead(connection, found);
            connection.lastHeard = now;
            if (head == HEAD_INCOMPLETE)
                continue;
            if (head == HEAD_REDIRECT && found.state == state)
            {
                redirect = found;
                redirectSocket = std::move(connection.socket);
                return true;
            }
            // A redirect without this sign-in's state may come from anyone, its error included.
            if (head == HEAD_REDIRECT)
                Answer(connection.socket.Get(), "400 Bad Request", REDIRECT_FOREIGN_TEXT);
            connection.socket.Reset();
        }
        std::erase_if(connections, [](const CConnection& c) { return !c.socket; });
    }
}
} // namespace

int CRedirectReceiver::Receive(const std::string& expectedState, HANDLE cancelEvent, DWORD timeoutMs,
                               CRedirect& redirect)
{
    redirect = {};
    // A short state is guessed sooner, and an empty one would take a redirect without any.
    if (!listener || expectedState.size() < SIGN_IN_STATE_MIN_LENGTH)
    {
        listener.Reset();
        return REDIRECT_FAILED;
    }
    CSocket redirectSocket;
    int outcome = REDIRECT_FAILED;
    bool received = AwaitRedirect(listener.Get(), ToWide(expectedState.c_str(), -1, CP_UTF8), cancelEvent, timeoutMs,
                                  redirect, redirectSocket, outcome);
    listener.Reset();
    if (!received)
        return outcome;
    if (!redirect.error.empty())
    {
        Answer(redirectSocket.Get(), "200 OK", REDIRECT_REFUSED_TEXT);
        return REDIRECT_REFUSED;
    }
    redirectConnection = std::move(redirectSocket);
    return REDIRECT_CODE;
}

void CRedirectReceiver::Finish(bool signedIn)
{
    if (!redirectConnection)
        return;
    Answer(redirectConnection.Get(), "200 OK", signedIn ? REDIRECT_SIGNED_IN_TEXT : REDIRECT_RETURN_TEXT);
    redirectConnection.Reset();
}
