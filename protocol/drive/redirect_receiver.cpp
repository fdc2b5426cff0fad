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
// Connections that may wait at once (browsers open spare ones that send nothing).
constexpr size_t MAX_CONNECTIONS = 16;
// How long a cancel may go unnoticed.
constexpr ULONGLONG CANCEL_POLL_MS = 50;

struct CConnection
{
    CSocket socket;
    std::string head;
};

std::wstring Decode(std::string text)
{
    for (char& c : text)
        if (c == '+')
            c = ' ';
    // The platform replaces each "%XX" by its byte in place; the bytes are UTF-8.
    if (!text.empty() && FAILED(UrlUnescapeA(text.data(), nullptr, nullptr, URL_UNESCAPE_INPLACE)))
        return {};
    return ToWide(text.c_str(), -1, CP_UTF8);
}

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

// Reads what arrived (select found the socket readable, so recv does not block). True when
// the connection is finished with (closed, too long, or a complete head that is not the
// redirect, answered 404); a redirect's head fills redirect.
bool ReadHead(CConnection& connection, bool& isRedirect, CRedirect& redirect)
{
    char piece[2048];
    int got = recv(connection.socket.Get(), piece, sizeof(piece), 0);
    if (got <= 0 || connection.head.size() + got > MAX_HEAD_SIZE)
        return true;
    connection.head.append(piece, got);
    size_t lineEnd = connection.head.find("\r\n");
    if (connection.head.find("\r\n\r\n") == std::string::npos || lineEnd == std::string::npos)
        return false;
    // "GET target HTTP/1.1"
    std::string line = connection.head.substr(0, lineEnd);
    size_t firstSpace = line.find(' ');
    size_t lastSpace = line.rfind(' ');
    CRedirect found;
    if (line.compare(0, 4, "GET ") == 0 && lastSpace > firstSpace &&
        ParseRedirectTarget(line.substr(firstSpace + 1, lastSpace - firstSpace - 1), found) &&
        (!found.code.empty() || !found.error.empty()))
    {
        isRedirect = true;
        redirect = found;
    }
    else
    {
        Answer(connection.socket.Get(), "404 Not Found", "Not found.");
    }
    return true;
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
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CRedirectReceiver::~CRedirectReceiver()
{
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
// Accepts connections and reads their heads until one brings the redirect (true, its
// connection in redirectSocket) or the wait ends (false, outcome says why).
bool AwaitRedirect(SOCKET listener, HANDLE cancelEvent, DWORD timeoutMs, CRedirect& redirect, CSocket& redirectSocket,
                   int& outcome)
{
    std::vector<CConnection> connections;
    bool received = false;
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!received)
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
        // Readiness is looked at level by level (a pending connection, unread bytes), and the
        // cancel event between looks.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        for (const CConnection& connection : connections)
            FD_SET(connection.socket.Get(), &readable);
        timeval slice{0, static_cast<long>(std::min<ULONGLONG>(deadline - now, CANCEL_POLL_MS) * 1000)};
        int ready = select(0, &readable, nullptr, nullptr, &slice);
        if (ready == SOCKET_ERROR)
        {
            outcome = REDIRECT_FAILED;
            return false;
        }
        if (ready == 0)
            continue;
        if (FD_ISSET(listener, &readable))
        {
            CSocket accepted(accept(listener, nullptr, nullptr));
            if (accepted && connections.size() < MAX_CONNECTIONS)
                connections.push_back({std::move(accepted), {}});
        }
        for (CConnection& connection : connections)
        {
            if (received || !FD_ISSET(connection.socket.Get(), &readable) || !ReadHead(connection, received, redirect))
                continue;
            if (received)
                redirectSocket = std::move(connection.socket);
            else
                connection.socket.Reset();
        }
        std::erase_if(connections, [](const CConnection& c) { return !c.socket; });
    }
    return true;
}
} // namespace

int CRedirectReceiver::Receive(const std::string& expectedState, HANDLE cancelEvent, DWORD timeoutMs,
                               CRedirect& redirect)
{
    redirect = {};
    if (!listener)
        return REDIRECT_FAILED;
    CSocket redirectSocket;
    int outcome = REDIRECT_FAILED;
    bool received = AwaitRedirect(listener.Get(), cancelEvent, timeoutMs, redirect, redirectSocket, outcome);
    listener.Reset();
    if (!received)
        return outcome;

    // A redirect without this sign-in's state may come from anyone, its error included.
    if (redirect.state != ToWide(expectedState.c_str(), -1, CP_UTF8))
        outcome = REDIRECT_WRONG_STATE;
    else if (!redirect.error.empty())
        outcome = REDIRECT_REFUSED;
    else
        outcome = REDIRECT_CODE;
    Answer(redirectSocket.Get(), "200 OK", outcome == REDIRECT_CODE ? REDIRECT_SIGNED_IN_TEXT : REDIRECT_REFUSED_TEXT);
    return outcome;
}
