// The requests of an upload to a WebDAV server: a folder's members, one file's properties,
// a folder made, a file put without ever replacing one.
#pragma once

#include "protocol/webdav/dav_request.h"
#include "protocol/webdav/multistatus.h"

#include <string>
#include <vector>

struct CDavEntry
{
    std::wstring name; // decoded from the server's href
    bool collection = false;
    long long size = -1;    // -1 when the server lists none
    std::wstring checksums; // "TYPE:hex" words, empty when the server keeps none
};

struct CDavListing
{
    // The folder has an oc:fileid: a Nextcloud or ownCloud server, which stores the checksum
    // an upload names (an assumption: both are documented only for Nextcloud).
    bool keepsChecksums = false;
    std::vector<CDavEntry> members; // in the server's order, which need not be stable
};

// PROPFIND with Depth 1: the members directly inside the folder. The folder is the
// response with the shortest href; its members are the responses one segment deeper
// below it, whatever else a reply holds. A folder that answers with a status of its own
// fails with that status.
bool ListDavFolder(CDavContext& dav, const std::wstring& folderPath, CDavListing& listing);
// PROPFIND with Depth 0: true with the reply, and for a 207 the resource its first response
// describes; false when no reply came or a 207 could not be read (the job's result says why).
bool StatDavPath(CDavContext& dav, const std::wstring& path, CDavReply& reply, CDavResource& resource);
// MKCOL: made false, and true returned, when the name was taken meanwhile (405).
bool MakeDavFolder(CDavContext& dav, const std::wstring& folderPath, bool& made);

enum
{
    DAV_PUT_STORED = 0,     // 201 or 204
    DAV_PUT_NAME_TAKEN = 1, // 412: a resource of the name appeared meanwhile; nothing replaced
    DAV_PUT_FAILED = 2,     // the job's result says why
};

// PUT of the whole file (size bytes) with "If-None-Match: *", and checksum ("SHA1:hex") as
// OC-Checksum unless empty. Sets the job's totalBytes first; the transport's byte count is
// the body's progress.
int PutDavFile(CDavContext& dav, const std::wstring& filePath, const std::wstring& localPath, long long size,
               const std::wstring& checksum);
