// scripted-browser URL: the web browser of the test and demo Wine prefixes, registered there
// as the handler of http and https addresses. It does what a user's browser does with a
// sign-in address once the user has decided (the emulator's consent setting decides for
// them): it asks for the page and follows where it is sent - the loopback redirect to the
// program that opened it - reading each answer to its end.
// Exit status 0 when the last page was answered 200, 1 otherwise, 2 for a bad command line.
#include "util/scoped.h"

#include <windows.h>
#include <wininet.h>

#include <string>

namespace
{
constexpr int MAX_HOPS = 5;

using CInternet = CReleasedBy<HINTERNET, InternetCloseHandle>;

DWORD StatusOf(HINTERNET request)
{
    DWORD status = 0, size = sizeof(status);
    HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    return status;
}

std::wstring LocationOf(HINTERNET request)
{
    wchar_t location[4096] = {};
    DWORD size = sizeof(location);
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location, &size, nullptr))
        return L"";
    return location;
}

void ReadToEnd(HINTERNET request)
{
    char piece[4096];
    DWORD got = 0;
    while (InternetReadFile(request, piece, sizeof(piece), &got) && got > 0)
    {
    }
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    CInternet internet(InternetOpenW(L"scripted-browser", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    std::wstring url = argv[1];
    for (int hop = 0; hop < MAX_HOPS && !url.empty(); ++hop)
    {
        CInternet request(InternetOpenUrlW(internet.Get(), url.c_str(), nullptr, 0,
                                           INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE |
                                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES,
                                           0));
        if (!request)
            return 1;
        DWORD status = StatusOf(request.Get());
        std::wstring location = status / 100 == 3 ? LocationOf(request.Get()) : L"";
        ReadToEnd(request.Get());
        if (location.empty())
            return status == 200 ? 0 : 1;
        url = location;
    }
    return 1;
}
