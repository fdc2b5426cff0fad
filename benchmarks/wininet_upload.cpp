// The smallest asynchronous WinInet client that uploads a file as the program does, with
// nothing of the program: it shows what the platform itself allows, and what it would allow
// with other write sizes. Two uploads:
//
//   wininet_upload HOST TOKEN CONTENT_TYPE SLUG FILE [WRITE_SIZE] (the slug URL-encoded): the
//   documents service's upload request (same path, header lines and flags as the engine's);
//
//   wininet_upload --drive HOST ACCESS_TOKEN FILE [WRITE_SIZE]: the Drive service's resumable
//   upload as the program makes it: the session's start, then 8 MiB chunks, each a PUT with
//   its Content-Range.
//
//   wininet_upload --webdav HOST PATH USER:PASSWORD FILE [WRITE_SIZE]: a WebDAV server's PUT
//   of the whole file to PATH as the program makes it (Basic credentials, If-None-Match: *).
//
// Requests share the platform's kept-alive connections, as the program's do: a connection
// handle and a request handle each, no "Connection" header, every reply read to its end, so
// the platform hands the connection on to the next request (the warm-up's to the upload's
// first request, each chunk's to the next chunk). The body goes out in InternetWriteFile
// writes of 1024 bytes unless WRITE_SIZE says otherwise. Prints one figure line: the HTTP
// status, the seconds from the upload's first request to the last reply's end, and this
// process's memory.
#include "benchmarks/bench_support.h"
#include "transport/http_session.h" // CInternetHandle only: nothing of the transport runs here
#include "util/host_port.h"

#include "util/base64url.h"
#include "util/text.h"

#include <shlwapi.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>

namespace
{
constexpr DWORD READ_SIZE = 64 * 1024;
constexpr DWORD REQUEST_FLAGS = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE | INTERNET_FLAG_PRAGMA_NOCACHE;
constexpr long long DRIVE_CHUNK = 8LL << 20;

// A request body: the next size bytes of the file, or bytes held in memory.
struct CBody
{
    HANDLE file = nullptr;
    const char* bytes = nullptr;
    long long size = 0;
};

// Completions are counted, so a call that finished at once needs no event reset: a wait
// only ends once the count has passed the one taken before the call.
struct CCompletions
{
    CHandle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<unsigned> count{0};
    std::atomic<DWORD> error{0};
};
CCompletions completions;

void CALLBACK StatusCallback(HINTERNET, DWORD_PTR, DWORD status, LPVOID information, DWORD)
{
    if (status != INTERNET_STATUS_REQUEST_COMPLETE)
        return;
    completions.error = static_cast<const INTERNET_ASYNC_RESULT*>(information)->dwError;
    ++completions.count;
    SetEvent(completions.event.Get());
}

// The result of an asynchronous call, waiting for its completion when it went pending.
template <typename Call> void Complete(const wchar_t* what, Call call)
{
    unsigned before = completions.count;
    if (call())
        return;
    DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING)
    {
        while (completions.count == before)
            WaitForSingleObject(completions.event.Get(), INFINITE);
        error = completions.error;
        if (error == ERROR_SUCCESS)
            return;
    }
    FailBenchmark(std::wstring(what) + L" failed with " + std::to_wstring(error));
}

// Where requests go and how: the platform's asynchronous session, the host, the flags and
// the write (and reply read) size.
struct CClient
{
    HINTERNET root = nullptr;
    std::wstring host; // "name:port", as the Host header
    std::wstring hostName;
    INTERNET_PORT port = 0;
    DWORD flags = REQUEST_FLAGS;
    DWORD writeSize = 1024;
};

// One request, the body in writes of the client's size; the reply is read to its end, which
// leaves its connection to the next request. location, when given, receives the reply's
// Location.
DWORD Exchange(const CClient& client, const wchar_t* verb, const wchar_t* path, const std::wstring& headers,
               const CBody& body, long long& sent, std::wstring* location = nullptr)
{
    const DWORD_PTR context = 1; // asynchronous handles need a context other than 0
    CInternetHandle connection(InternetConnectW(client.root, client.hostName.c_str(), client.port, nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, context));
    CInternetHandle request(
        connection ? HttpOpenRequestW(connection.Get(), verb, path, nullptr, nullptr, nullptr, client.flags, context)
                   : nullptr);
    if (!request)
        FailBenchmark(L"cannot open the request");

    INTERNET_BUFFERSW head = {};
    head.dwStructSize = sizeof(head);
    head.lpcszHeader = headers.c_str();
    head.dwHeadersLength = static_cast<DWORD>(headers.size());
    head.dwBufferTotal = static_cast<DWORD>(body.size);
    Complete(L"HttpSendRequestExW",
             [&] { return HttpSendRequestExW(request.Get(), &head, nullptr, HSR_ASYNC, context); });

    static BYTE buffer[READ_SIZE];
    sent = 0;
    while (sent < body.size)
    {
        DWORD got = static_cast<DWORD>(std::min<long long>(READ_SIZE, body.size - sent));
        if (body.bytes)
            memcpy(buffer, body.bytes + sent, got);
        else if (!ReadFile(body.file, buffer, got, &got, nullptr) || got == 0)
            FailBenchmark(L"the file ended early");
        for (DWORD offset = 0; offset < got; offset += client.writeSize)
        {
            DWORD piece = std::min(client.writeSize, got - offset), written = 0;
            Complete(L"InternetWriteFile",
                     [&] { return InternetWriteFile(request.Get(), buffer + offset, piece, &written); });
            sent += written;
        }
    }
    Complete(L"HttpEndRequestW", [&] { return HttpEndRequestW(request.Get(), nullptr, HSR_ASYNC, context); });

    DWORD status = 0, statusSize = sizeof(status);
    HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr);
    if (location)
    {
        wchar_t value[2048];
        DWORD valueSize = sizeof(value);
        *location = HttpQueryInfoW(request.Get(), HTTP_QUERY_LOCATION, value, &valueSize, nullptr) ? value : L"";
    }
    for (;;)
    {
        INTERNET_BUFFERSW reply = {};
        reply.dwStructSize = sizeof(reply);
        reply.lpvBuffer = buffer;
        reply.dwBufferLength = client.writeSize;
        Complete(L"InternetReadFileExW",
                 [&] { return InternetReadFileExW(request.Get(), &reply, IRF_ASYNC, context); });
        if (reply.dwBufferLength == 0)
            break;
    }
    return status;
}

// The documents service's upload request; true when the service stored the file.
bool UploadToDocuments(const CClient& client, const std::wstring& headers, const wchar_t* contentType,
                       const wchar_t* slug, const CBody& file, long long& sent, DWORD& status)
{
    std::wstring uploadHeaders = headers;
    if (file.size > 0)
        uploadHeaders += L"Content-Length: " + std::to_wstring(file.size) + L"\n";
    uploadHeaders += std::wstring(L"Content-Type: ") + contentType + L"\nSlug: " + slug + L"\n";
    status = Exchange(client, L"POST", L"/feeds/default/private/full?convert=false", uploadHeaders, file, sent);
    return status == 201;
}

// The Drive service's resumable upload into the top folder; true when the last chunk's
// reply is the stored file's (a 308 is the answer to every other chunk, never followed).
bool UploadToDrive(const CClient& client, const std::wstring& headers, const std::wstring& name, const CBody& file,
                   long long& sent, DWORD& status)
{
    std::string metadata = "{\"name\": \"" + ToUtf8(name) + "\", \"parents\": [\"root\"]}";
    std::wstring startHeaders = headers + L"Content-Type: application/json; charset=UTF-8\nContent-Length: " +
                                std::to_wstring(metadata.size()) +
                                L"\nX-Upload-Content-Length: " + std::to_wstring(file.size) + L"\n";
    std::wstring location;
    long long ignored = 0;
    status = Exchange(client, L"POST", L"/upload/drive/v3/files?uploadType=resumable", startHeaders,
                      {nullptr, metadata.data(), static_cast<long long>(metadata.size())}, ignored, &location);
    std::wstring prefix = L"https://" + client.host;
    if (status != 200 || location.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::wstring session = location.substr(prefix.size());
    sent = 0;
    do
    {
        long long length = std::min(DRIVE_CHUNK, file.size - sent), chunkSent = 0;
        std::wstring chunkHeaders = headers + L"Content-Length: " + std::to_wstring(length) +
                                    L"\nContent-Range: bytes " + std::to_wstring(sent) + L"-" +
                                    std::to_wstring(sent + length - 1) + L"/" + std::to_wstring(file.size) + L"\n";
        status = Exchange(client, L"PUT", session.c_str(), chunkHeaders, {file.file, nullptr, length}, chunkSent);
        sent += chunkSent;
        if (status != (sent < file.size ? 308u : 200u))
            return false;
    } while (sent < file.size);
    return true;
}
// A WebDAV server's PUT; true when it stored the file as new.
bool UploadToWebDav(const CClient& client, const std::wstring& headers, const wchar_t* path, const CBody& file,
                    long long& sent, DWORD& status)
{
    std::wstring putHeaders = headers + L"If-None-Match: *\nContent-Type: application/octet-stream\n";
    status = Exchange(client, L"PUT", path, putHeaders, file, sent);
    return status == 201;
}

// The header lines every request of the mode carries.
std::wstring ModeHeaders(const CClient& client, const wchar_t* mode, const std::wstring& credential)
{
    std::wstring headers = L"Host: " + client.host + L"\nAuthorization: ";
    if (wcscmp(mode, L"--drive") == 0)
        return headers + L"Bearer " + credential + L"\n";
    if (wcscmp(mode, L"--webdav") == 0)
    {
        std::string basic = Base64Encode(ToUtf8(credential));
        return headers + L"Basic " + std::wstring(basic.begin(), basic.end()) + L"\n";
    }
    return headers + L"GoogleLogin auth=" + credential + L"\nGData-Version: 3.0\n";
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    bool drive = argc >= 2 && wcscmp(argv[1], L"--drive") == 0;
    bool webDav = argc >= 2 && wcscmp(argv[1], L"--webdav") == 0;
    int fileArgument = drive ? 4 : 5;
    CClient client;
    if (argc == fileArgument + 2)
        client.writeSize = static_cast<DWORD>(_wtoi(argv[fileArgument + 1]));
    if ((argc != fileArgument + 1 && argc != fileArgument + 2) || client.writeSize == 0 ||
        client.writeSize > READ_SIZE)
        FailBenchmark(L"usage: wininet_upload HOST TOKEN CONTENT_TYPE SLUG FILE [WRITE_SIZE up to 65536]\n"
                      L"       wininet_upload --drive HOST ACCESS_TOKEN FILE [WRITE_SIZE up to 65536]\n"
                      L"       wininet_upload --webdav HOST PATH USER:PASSWORD FILE [WRITE_SIZE up to 65536]");
    client.host = argv[drive || webDav ? 2 : 1];
    if (!SplitHostPort(client.host, client.hostName, client.port))
        FailBenchmark(L"bad host " + client.host);
    if (drive || webDav)
        client.flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    const wchar_t* path = argv[fileArgument];
    CHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > MAXDWORD)
        FailBenchmark(L"cannot open the file (or it is 4 GiB or larger)");

    std::wstring headers = ModeHeaders(client, drive || webDav ? argv[1] : L"", argv[drive ? 3 : webDav ? 4 : 2]);

    CInternetHandle root(
        InternetOpenW(L"Paperlift benchmark", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC));
    if (!root)
        FailBenchmark(L"InternetOpenW failed");
    client.root = root.Get();
    InternetSetStatusCallbackW(root.Get(), StatusCallback);

    // The program has made a request before its upload: the platform's first request loads
    // and sets up its TLS layer, which is no part of an upload's cost.
    long long sent = 0;
    Exchange(client, L"GET", L"/", headers, {}, sent);

    CBody body{file.Get(), nullptr, size.QuadPart};
    DWORD status = 0;
    double start = SecondsNow();
    bool stored = drive    ? UploadToDrive(client, headers, PathFindFileNameW(path), body, sent, status)
                  : webDav ? UploadToWebDav(client, headers, argv[3], body, sent, status)
                           : UploadToDocuments(client, headers, argv[3], argv[4], body, sent, status);
    double end = SecondsNow();

    CMemoryFigures memory;
    ReadMemoryFigures(GetCurrentProcess(), memory);
    CFigureLine line;
    line.Add("status", static_cast<long long>(status));
    line.Add("bytes", sent);
    line.Add("writeSize", static_cast<long long>(client.writeSize));
    line.Add("seconds", end - start);
    line.AddMemory("", memory);
    line.Print();
    InternetSetStatusCallbackW(root.Get(), nullptr);
    return stored ? 0 : 1;
}
