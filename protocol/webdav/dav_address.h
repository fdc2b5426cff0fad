// Where a WebDAV account's files live, from the folder address the user gives: a Nextcloud
// or ownCloud server's "https://HOST/remote.php/dav/files/USER/" (or the older
// ".../remote.php/webdav/"), or any other server's folder. Request paths are built from
// names, each percent-encoded as a whole (every byte but letters, digits and "-_."), and a
// folder's always ends with "/": servers answer a folder's address without it with a
// redirect.
#pragma once

#include <string>
#include <vector>

enum
{
    DAV_ADDRESS_OK = 0,
    DAV_ADDRESS_MALFORMED = 1,  // not http(s)://HOST[:PORT]/PATH, or with a user, query or fragment
    DAV_ADDRESS_PLAIN_HTTP = 2, // http:// to another host than this computer's own names
};

struct CDavEndpoint
{
    bool secure = true;      // false: plain HTTP, only ever to localhost or 127.0.0.1
    std::wstring host;       // "name:port", the port always written
    std::wstring folderPath; // the account's folder as a request path, "/" first and last
};

// Spaces around the address are ignored; the path may come encoded or not ("%20" or " ").
// A path segment "." or ".." is malformed.
int ParseDavAddress(const std::wstring& address, CDavEndpoint& endpoint);

// A name inside the folder of the request path folderPath; with a slash when it is a folder.
std::wstring DavMemberPath(const std::wstring& folderPath, const std::wstring& name, bool folder);

// The decoded segments of a request path, or of a server's href: a path, or an absolute
// address on the endpoint's own scheme, host and port. False for an address elsewhere.
bool DavPathSegments(const CDavEndpoint& endpoint, const std::wstring& href, std::vector<std::wstring>& segments);

// The address's path up to "remote.php/" ("/" or "/nextcloud/", say) when it has the
// Nextcloud form: where the server's sign-in and app password requests go.
bool NextcloudRootPath(const CDavEndpoint& endpoint, std::wstring& rootPath);

// The absolute address of a path on the endpoint's server.
std::wstring DavAddressOf(const CDavEndpoint& endpoint, const std::wstring& path);
// Whether an absolute address names the endpoint's own scheme, host and port; path is then
// its path (with its query).
bool OnDavServer(const CDavEndpoint& endpoint, const std::wstring& address, std::wstring& path);
