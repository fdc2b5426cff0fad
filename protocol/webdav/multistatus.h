// PROPFIND's question and its "207 Multi-Status" answer: of each resource, what the folder
// walk and the copy check read. Properties are asked for by name; one that comes back in a
// propstat of another status than 200 is absent (a folder's getcontentlength, a checksum
// the server does not keep). Prefixes are the writer's own: names count with their
// namespace.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

inline constexpr wchar_t DAV_NAMESPACE[] = L"DAV:";
// Nextcloud's and ownCloud's own properties.
inline constexpr wchar_t OWNCLOUD_NAMESPACE[] = L"http://owncloud.org/ns";

// resourcetype, getcontentlength, getetag, and oc:checksums and oc:fileid. The entity tag is
// asked for as every client of a listing does, and read by no decision: a copy is known by
// its size and its checksum or bytes.
extern const char DAV_PROPFIND_BODY[];

struct CDavResource
{
    std::wstring href;  // as the server wrote it
    DWORD status = 200; // a status of the response itself, which then has no properties
    bool collection = false;
    long long size = -1;    // getcontentlength; -1 when absent
    std::wstring checksums; // oc:checksums as "TYPE:hex" words joined by spaces; empty when absent
    // oc:fileid: the server is of the Nextcloud and ownCloud family, which keeps the
    // checksum an upload names.
    bool fileId = false;
};

// False when the body is not a DAV: multistatus; every response is read, in order.
bool ParseMultistatus(const std::string& body, std::vector<CDavResource>& resources);

// The hex of the checksum of the type (named without regard to case: "SHA1", "md5"), empty
// when the list has none.
std::wstring ChecksumOf(const std::wstring& checksums, const wchar_t* type);
