/*
 * Parses the folder address a user gives into an endpoint, builds request paths below it and
 * matches a server's hrefs against it. ParseDavAddress and OnDavServer both take addresses apart
 * with CrackAddress, so they agree on host form and default ports. Paths are decoded into segments
 * and encoded again by DavMemberPath, so "a b" and "a%20b" end in the same request path.
 */
#include "protocol/webdav/dav_address.h"

#include "protocol/request/request_text.h"
#include "util/host_port.h"
#include "util/paths.h"
#include "util/text.h"

#include <windows.h>
#include <shlwapi.h>
#include <wininet.h>

namespace
{
constexpr INTERNET_PORT HTTPS_PORT = 443;
constexpr INTERNET_PORT HTTP_PORT = 80;
constexpr wchar_t NEXTCLOUD_ENTRY[] = L"/remote.php/";

// An address taken apart by the platform, its authority ("host[:port]") as written.
struct CAddressParts
{
    bool secure = true;
    bool hasUser = false;
    std::wstring authority;
    std::wstring name;
    INTERNET_PORT port = 0;
    std::wstring path;  // without the query
    std::wstring extra; // "?query#fragment" as written
};

// The pointers lead into the whole address and have no terminator at the component's end, so the
// length must be applied.
std::wstring Piece(const wchar_t* start, DWORD length)
{
    return start != nullptr ? std::wstring(start, length) : std::wstring();
}

// The port follows the project's host rule ("name" or "name:port"), so a port the
// platform would wrap around (99999) is refused, as is a host of other characters.
bool CrackAddress(const std::wstring& address, CAddressParts& parts)
{
    URL_COMPONENTSW c = {sizeof(c)};
    // Lengths without buffers ask for pointers into the address itself.
    c.dwSchemeLength = c.dwHostNameLength = c.dwUserNameLength = c.dwPasswordLength = 1;
    c.dwUrlPathLength = c.dwExtraInfoLength = 1;
    if (address.empty() || !InternetCrackUrlW(address.c_str(), static_cast<DWORD>(address.size()), 0, &c) ||
        c.lpszHostName == nullptr || c.dwHostNameLength == 0)
        return false;
    if (c.nScheme != INTERNET_SCHEME_HTTPS && c.nScheme != INTERNET_SCHEME_HTTP)
        return false;
    parts.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
    parts.hasUser = c.dwUserNameLength > 0 || c.dwPasswordLength > 0;
    const wchar_t* end = address.c_str() + address.size();
    const wchar_t* authorityEnd = c.dwUrlPathLength > 0 ? c.lpszUrlPath : c.dwExtraInfoLength > 0 ? c.lpszExtraInfo : end;
    parts.authority.assign(c.lpszHostName, static_cast<size_t>(authorityEnd - c.lpszHostName));
    parts.path = Piece(c.lpszUrlPath, c.dwUrlPathLength);
    parts.extra = Piece(c.lpszExtraInfo, c.dwExtraInfoLength);
    if (!SplitHostPort(parts.authority, parts.name, parts.port))
        return false;
    if (parts.authority.find(L':') == std::wstring::npos)
        parts.port = parts.secure ? HTTPS_PORT : HTTP_PORT;
    return true;
}

// The bytes a segment stands for, as UTF-8. A NUL byte would cut the name short, so a
// segment holding one names nothing.
bool DecodeSegment(const std::wstring& segment, std::wstring& name)
{
    std::string bytes = ToUtf8(segment);
    if (bytes.find("%00") != std::string::npos)
        return false;
    // The in-place decoding needs a terminated buffer and never lengthens the text. It works on
    // UTF-8 bytes, so "%C3%A9" becomes two bytes that ToWide then joins into one "é".
    bytes.push_back('\0');
    DWORD length = static_cast<DWORD>(bytes.size());
    if (FAILED(UrlUnescapeA(bytes.data(), nullptr, &length, URL_UNESCAPE_INPLACE)))
        return false;
    name = ToWide(bytes.c_str(), -1, CP_UTF8);
    return true;
}

// Splits before decoding, so a "%2F" stays inside its segment instead of starting a new one. Empty
// segments are dropped: "/a//b/" gives "a" and "b".
bool DecodePath(const std::wstring& path, std::vector<std::wstring>& segments)
{
    segments.clear();
    size_t start = 0;
    while (start <= path.size())
    {
        size_t slash = path.find(L'/', start);
        if (slash == std::wstring::npos)
            slash = path.size();
        if (slash > start)
        {
            std::wstring name;
            if (!DecodeSegment(path.substr(start, slash - start), name))
                return false;
            segments.push_back(name);
        }
        start = slash + 1;
    }
    return true;
}

std::wstring EncodedName(const std::wstring& name)
{
    std::string encoded = UrlEncode(name);
    return std::wstring(encoded.begin(), encoded.end());
}
} // namespace

int ParseDavAddress(const std::wstring& address, CDavEndpoint& endpoint)
{
    // The fields are filled only after the last check, so a refused address leaves the defaults.
    endpoint = CDavEndpoint();
    size_t first = address.find_first_not_of(L" \t\r\n");
    size_t last = address.find_last_not_of(L" \t\r\n");
    CAddressParts parts;
    if (first == std::wstring::npos || !CrackAddress(address.substr(first, last - first + 1), parts) ||
        parts.hasUser || !parts.extra.empty())
        return DAV_ADDRESS_MALFORMED;
    std::vector<std::wstring> segments;
    if (!DecodePath(parts.path, segments))
        return DAV_ADDRESS_MALFORMED;
    // Starting from "/" and adding each segment as a folder keeps a slash at both ends, even for
    // an address without a path.
    std::wstring folderPath = L"/";
    for (const std::wstring& segment : segments)
    {
        // The segments are already decoded here, so "%2E%2E" is refused like "..".
        if (segment == L"." || segment == L"..")
            return DAV_ADDRESS_MALFORMED;
        folderPath = DavMemberPath(folderPath, segment, true);
    }
    // The whole name is compared, so a host that merely begins with "localhost" does not pass.
    if (!parts.secure && !EqualsNoCase(parts.name, L"localhost") && parts.name != L"127.0.0.1")
        return DAV_ADDRESS_PLAIN_HTTP;
    endpoint.secure = parts.secure;
    endpoint.host = parts.name + L":" + std::to_wstring(parts.port);
    endpoint.folderPath = folderPath;
    return DAV_ADDRESS_OK;
}

std::wstring DavMemberPath(const std::wstring& folderPath, const std::wstring& name, bool folder)
{
    // folderPath must already be encoded and end with "/". A slash within the name becomes "%2F"
    // and adds no folder level.
    return folderPath + EncodedName(name) + (folder ? L"/" : L"");
}

bool DavPathSegments(const CDavEndpoint& endpoint, const std::wstring& href, std::vector<std::wstring>& segments)
{
    segments.clear();
    if (!href.empty() && href[0] == L'/')
        return DecodePath(href, segments);
    std::wstring path;
    // OnDavServer keeps the query in path, so it is cut off before the segments are decoded.
    return OnDavServer(endpoint, href, path) && DecodePath(path.substr(0, path.find(L'?')), segments);
}

bool NextcloudRootPath(const CDavEndpoint& endpoint, std::wstring& rootPath)
{
    size_t entry = endpoint.folderPath.find(NEXTCLOUD_ENTRY);
    // The extra character keeps the slash: in "/nextcloud/remote.php/dav/" the entry is found at
    // 10, and the first 11 characters are "/nextcloud/".
    rootPath = entry == std::wstring::npos ? std::wstring() : endpoint.folderPath.substr(0, entry + 1);
    return entry != std::wstring::npos;
}

std::wstring DavAddressOf(const CDavEndpoint& endpoint, const std::wstring& path)
{
    return (endpoint.secure ? L"https://" : L"http://") + endpoint.host + path;
}

bool OnDavServer(const CDavEndpoint& endpoint, const std::wstring& address, std::wstring& path)
{
    path.clear();
    CAddressParts parts;
    // The port is written out on both sides, since endpoint.host always carries one.
    if (!CrackAddress(address, parts) || parts.hasUser || parts.secure != endpoint.secure ||
        !EqualsNoCase(parts.name + L":" + std::to_wstring(parts.port), endpoint.host))
        return false;
    // An address that ends after its host means the root, and a request path cannot be empty.
    path = (parts.path.empty() ? L"/" : parts.path) + parts.extra;
    return true;
}
