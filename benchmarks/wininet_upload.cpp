// wininet_upload HOST TOKEN CONTENT_TYPE SLUG FILE [WRITE_SIZE] (the slug URL-encoded): the
// smallest asynchronous WinInet client that posts a file as the engine's upload request does
// (same path, header lines and flags, the body in InternetWriteFile writes of 1024 bytes
// unless WRITE_SIZE says otherwise, the reply read to its end), with nothing of the engine:
// it shows what the platform itself allows, and what it would allow with larger writes.
// Prints one figure line: the HTTP status, the seconds from connecting to the reply's end,
// and this process's memory.
#include "benchmarks/bench_support.h"
#include "transport/http_session.h" // CInternetHandle only: nothing of the transport runs here
#include "util/host_port.h"

#include <wininet.h>

#include <algorithm>
#include <atomic>

namespace
{
constexpr DWORD READ_SIZE = 64 * 1024;
constexpr DWORD REPLY_CHUNK = 1024;
constexpr DWORD REQUEST_FLAGS = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE | INTERNET_FLAG_PRAGMA_NOCACHE;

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

// One request on a connection of its own ("Connection: close"),
// the body taken from the file in writes of writeSize bytes; the reply is read to its end.
DWORD Exchange(HINTERNET root, const std::wstring& hostName, INTERNET_PORT port, const wchar_t* verb,
               const wchar_t* path, const std::wstring& headers, HANDLE file, long long size, DWORD writeSize,
               long long& sent)
{
    const DWORD_PTR context = 1; // asynchronous handles need a context other than 0
    CInternetHandle connection(
        InternetConnectW(root, hostName.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, context));
    CInternetHandle request(
        connection ? HttpOpenRequestW(connection.Get(), verb, path, nullptr, nullptr, nullptr, REQUEST_FLAGS, context)
                   : nullptr);
    if (!request)
        FailBenchmark(L"cannot open the request");
    HttpAddRequestHeadersW(request.Get(), L"Connection: close\r\n", static_cast<DWORD>(-1),
                           HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);

    INTERNET_BUFFERSW head = {};
    head.dwStructSize = sizeof(head);
    head.lpcszHeader = headers.c_str();
    head.dwHeadersLength = static_cast<DWORD>(headers.size());
    head.dwBufferTotal = static_cast<DWORD>(size);
    Complete(L"HttpSendRequestExW",
             [&] { return HttpSendRequestExW(request.Get(), &head, nullptr, HSR_ASYNC, context); });

    static BYTE buffer[READ_SIZE];
    sent = 0;
    while (sent < size)
    {
        DWORD got = 0;
        if (!ReadFile(file, buffer, READ_SIZE, &got, nullptr) || got == 0)
            FailBenchmark(L"the file ended early");
        for (DWORD offset = 0; offset < got; offset += writeSize)
        {
            DWORD piece = std::min(writeSize, got - offset), written = 0;
            Complete(L"InternetWriteFile",
                     [&] { return InternetWriteFile(request.Get(), buffer + offset, piece, &written); });
            sent += written;
        }
    }
    Complete(L"HttpEndRequestW", [&] { return HttpEndRequestW(request.Get(), nullptr, HSR_ASYNC, context); });

    DWORD status = 0, statusSize = sizeof(status);
    HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr);
    for (;;)
    {
        INTERNET_BUFFERSW reply = {};
        reply.dwStructSize = sizeof(reply);
        reply.lpvBuffer = buffer;
        reply.dwBufferLength = REPLY_CHUNK;
        Complete(L"InternetReadFileExW",
                 [&] { return InternetReadFileExW(request.Get(), &reply, IRF_ASYNC, context); });
        if (reply.dwBufferLength == 0)
            break;
    }
    return status;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    DWORD writeSize = 1024;
    if (argc == 7)
        writeSize = static_cast<DWORD>(_wtoi(argv[6]));
    if ((argc != 6 && argc != 7) || writeSize == 0 || writeSize > READ_SIZE)
        FailBenchmark(L"usage: wininet_upload HOST TOKEN CONTENT_TYPE SLUG FILE [WRITE_SIZE up to 65536]");
    std::wstring host = argv[1];
    std::wstring hostName;
    INTERNET_PORT port = 0;
    if (!SplitHostPort(host, hostName, port))
        FailBenchmark(L"bad host " + host);
    CHandle file(
        CreateFileW(argv[5], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > MAXDWORD)
        FailBenchmark(L"cannot open the file (or it is 4 GiB or larger)");

    std::wstring headers =
        L"Host: " + host + L"\nAuthorization: GoogleLogin auth=" + argv[2] + L"\nGData-Version: 3.0\n";
    std::wstring uploadHeaders = headers;
    if (size.QuadPart > 0)
        uploadHeaders += L"Content-Length: " + std::to_wstring(size.QuadPart) + L"\n";
    uploadHeaders += std::wstring(L"Content-Type: ") + argv[3] + L"\nSlug: " + argv[4] + L"\n";

    CInternetHandle root(
        InternetOpenW(L"Paperlift benchmark", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC));
    if (!root)
        FailBenchmark(L"InternetOpenW failed");
    InternetSetStatusCallbackW(root.Get(), StatusCallback);

    // The engine's job has logged in before its upload: the platform's first request loads
    // and sets up its TLS layer, which is no part of an upload's cost.
    long long sent = 0;
    Exchange(root.Get(), hostName, port, L"GET", L"/", headers, nullptr, 0, writeSize, sent);

    double start = SecondsNow();
    DWORD status = Exchange(root.Get(), hostName, port, L"POST", L"/feeds/default/private/full?convert=false",
                            uploadHeaders, file.Get(), size.QuadPart, writeSize, sent);
    double end = SecondsNow();

    CMemoryFigures memory;
    ReadMemoryFigures(GetCurrentProcess(), memory);
    CFigureLine line;
    line.Add("status", static_cast<long long>(status));
    line.Add("bytes", sent);
    line.Add("writeSize", static_cast<long long>(writeSize));
    line.Add("seconds", end - start);
    line.AddMemory("", memory);
    line.Print();
    InternetSetStatusCallbackW(root.Get(), nullptr);
    return status == 201 ? 0 : 1;
}
