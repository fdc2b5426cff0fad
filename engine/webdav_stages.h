// The four stages of a job that uploads to a WebDAV server: no authorization of its own
// (every request carries the credentials), the remote folder path resolved one folder at a
// time with PROPFIND and MKCOL, the copy confirmed by the server's checksum or else by
// downloading and comparing it, and a PUT that never replaces what appeared meanwhile.
#pragma once

#include "engine/copy_check.h"
#include "engine/service_accounts.h"
#include "engine/upload_service.h"
#include "protocol/webdav/dav_files.h"

#include <string>

extern const CUploadService WEBDAV_SERVICE;

// The remote folder path (names joined by "\", outermost first; empty: the account's
// folder) into the request path of its folder. Each folder not yet in known is looked for
// among the members of its parent (the first of the same name, else the first of the same
// name without regard to case) and made when missing; created tells whether the last one
// was made just now. A folder made meanwhile (405) is found by a fresh listing. Each resolved
// or made path joins known.
bool ResolveDavFolder(CDavContext& dav, const std::wstring& remoteFolderPath, CDavFolders& known,
                      std::wstring& folderPath, bool& created);

// The listing entry of a member of the folder: folders are listed too, as copies that can
// never be compared, so that a file is never put over a folder's name.
CListedCopy DavListingEntry(const std::wstring& folderPath, const CDavEntry& member);
// Whether the listed copy's SHA-1 and MD5 (those it lists) are the local file's; false
// when it lists neither.
bool ChecksumsMatch(const CListedCopy& copy, const std::string& md5Hex, const std::string& sha1Hex);
