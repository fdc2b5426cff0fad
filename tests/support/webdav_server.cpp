#include "tests/support/webdav_server.h"

#include "tests/support/gui.h"
#include "util/base64url.h"
#include "util/host_port.h"
#include "util/scoped.h"
#include "util/text.h"

#include <windows.h>
#include <wininet.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace
{
using CInternet = CReleasedBy<HINTERNET, InternetCloseHandle>;

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: run the test under with-webdav.sh");
    return value;
}

std::wstring Wide(const std::string& text)
{
    return ToWide(text.c_str(), -1, CP_UTF8);
}

std::string ReadAll(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Each name percent-encoded as a whole, as a client writes it.
std::wstring Encoded(const std::wstring& relative)
{
    static const char hex[] = "0123456789ABCDEF";
    std::wstring out;
    for (unsigned char c : ToUtf8(relative))
    {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '/';
        if (plain)
            out += static_cast<wchar_t>(c);
        else
            out += {L'%', static_cast<wchar_t>(hex[c >> 4]), static_cast<wchar_t>(hex[c & 15])};
    }
    return out;
}

// Calls visit(relative path, is folder) for everything below root, folders before what they hold.
template <typename Visit>
void Walk(const std::wstring& root, const std::wstring& relative, Visit visit)
{
    WIN32_FIND_DATAW entry;
    std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        std::wstring name = entry.cFileName;
        // mod_dav_fs writes a PUT into a hidden ".davfs.tmp" file before it renames it.
        if (name == L"." || name == L".." || name.rfind(L".davfs", 0) == 0)
            continue;
        std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        visit(path, isFolder);
        if (isFolder)
            Walk(root, path, visit);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}
} // namespace

CWebDavServer::CWebDavServer()
    : url(Wide(Variable("PAPERLIFT_WEBDAV_URL"))), nextcloudUrl(Wide(Variable("PAPERLIFT_WEBDAV_NEXTCLOUD_URL"))),
      user(Wide(Variable("PAPERLIFT_WEBDAV_USER"))), password(Wide(Variable("PAPERLIFT_WEBDAV_PASSWORD"))),
      data(WindowsPath(Variable("PAPERLIFT_WEBDAV_DATA").c_str())),
      log(WindowsPath(Variable("PAPERLIFT_WEBDAV_LOG").c_str()))
{
}

std::map<std::wstring, std::string> CWebDavServer::Files() const
{
    std::map<std::wstring, std::string> files;
    Walk(data, L"", [&](const std::wstring& path, bool isFolder) {
        if (!isFolder)
            files[path] = ReadAll(data + L"\\" + path);
    });
    return files;
}

std::set<std::wstring> CWebDavServer::Folders() const
{
    std::set<std::wstring> folders;
    Walk(data, L"", [&](const std::wstring& path, bool isFolder) {
        if (isFolder)
            folders.insert(path);
    });
    return folders;
}

unsigned long CWebDavServer::Send(const wchar_t* verb, const std::wstring& relative, const std::string& body) const
{
    // url is https://localhost:PORT/dav/
    size_t hostStart = url.find(L"//") + 2;
    size_t pathStart = url.find(L'/', hostStart);
    std::wstring name;
    INTERNET_PORT port = 0;
    if (!SplitHostPort(url.substr(hostStart, pathStart - hostStart), name, port))
        throw std::runtime_error("the WebDAV address has no host");
    CInternet internet(InternetOpenW(L"Paperlift tests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    CInternet connection(internet ? InternetConnectW(internet.Get(), name.c_str(), port, nullptr, nullptr,
                                                     INTERNET_SERVICE_HTTP, 0, 0)
                                  : nullptr);
    std::wstring object = url.substr(pathStart) + Encoded(relative);
    CInternet request(connection ? HttpOpenRequestW(connection.Get(), verb, object.c_str(), nullptr, nullptr, nullptr,
                                                    INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_CACHE_WRITE |
                                                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTO_REDIRECT,
                                                    0)
                                 : nullptr);
    std::string credentials = Base64Encode(ToUtf8(user + L":" + password));
    std::wstring headers = L"Authorization: Basic " + Wide(credentials) + L"\r\n";
    if (!request || !HttpSendRequestW(request.Get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                      const_cast<char*>(body.data()), static_cast<DWORD>(body.size())))
        throw std::runtime_error("the WebDAV server did not answer: " + std::to_string(GetLastError()));
    DWORD status = 0, size = sizeof(status);
    HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    char chunk[4096];
    DWORD got = 0;
    while (InternetReadFile(request.Get(), chunk, sizeof(chunk), &got) && got > 0)
    {
    }
    return status;
}

void CWebDavServer::Put(const std::wstring& relative, const std::string& bytes) const
{
    unsigned long status = Send(L"PUT", relative, bytes);
    if (status != 201 && status != 204)
        throw std::runtime_error("PUT " + ToUtf8(relative) + ": " + std::to_string(status));
}

void CWebDavServer::MakeFolder(const std::wstring& relative) const
{
    unsigned long status = Send(L"MKCOL", relative + L"/", std::string());
    if (status != 201)
        throw std::runtime_error("MKCOL " + ToUtf8(relative) + ": " + std::to_string(status));
}

void CWebDavServer::Clear()
{
    std::vector<std::pair<std::wstring, bool>> top;
    Walk(data, L"", [&](const std::wstring& path, bool isFolder) {
        if (path.find(L'\\') == std::wstring::npos)
            top.emplace_back(path, isFolder);
    });
    for (const auto& [name, isFolder] : top)
        Send(L"DELETE", isFolder ? name + L"/" : name, std::string());
    ClearLog();
}

void CWebDavServer::ClearLog()
{
    logStart = ReadAll(log).size();
}

std::vector<std::string> CWebDavServer::Requests() const
{
    std::vector<std::string> requests;
    std::istringstream lines(ReadAll(log).substr(logStart));
    std::string line;
    while (std::getline(lines, line))
    {
        // [TIME] "METHOD PATH HTTP/1.1" STATUS ...
        size_t open = line.find('"'), close = line.find('"', open + 1);
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string request = line.substr(open + 1, close - open - 1);
        request = request.substr(0, request.rfind(' '));
        std::istringstream rest(line.substr(close + 1));
        std::string status;
        rest >> status;
        requests.push_back(request + " " + status);
    }
    return requests;
}
