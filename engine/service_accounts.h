// Every service's account as a job carries it (where the service lives, who signs in, the
// token the jobs of a run share) and what the jobs of one run learn of its folders. A job
// hands both back, so the next job starts from them.
#pragma once

#include "engine/copy_check.h"
#include "engine/remote_folders.h"
#include "protocol/documents_list/service_endpoints.h"
#include "protocol/drive/drive_endpoints.h"
#include "protocol/drive/drive_files.h"
#include "protocol/drive/drive_request.h"
#include "protocol/webdav/dav_address.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

// The Documents List service: an address and password for ClientLogin.
struct CDocumentsListAccount
{
    CServiceEndpoints endpoints;
    std::wstring user;
    std::wstring password;
    std::wstring authToken; // empty: the next job logs in
    // A premium account may upload any file; without it every upload is converted, and only
    // the types the service converts are accepted.
    bool premier = false;
};

// The Drive service: a browser sign-in's refresh token and the access tokens made from it.
struct CDriveAccount
{
    CDriveEndpoints endpoints;
    std::wstring user; // the address signed in as
    CDriveSignIn signIn;
};

// A WebDAV server: the account's folder, and its user with a password or an app password
// that every request carries. An address that is not usable leaves the endpoint's host empty.
struct CWebDavAccount
{
    CDavEndpoint endpoint;
    std::wstring user;
    std::wstring password;
};

// In the order of the stored service choice (SERVICE_ values).
using CServiceAccount = std::variant<CDocumentsListAccount, CDriveAccount, CWebDavAccount>;

// What the Drive jobs of a run learn: the ids of the remote folder paths they resolved or
// created (keyed by NoCaseKey of the path), the account's facts, read once per run when
// a file is to be converted, and the ids handed out for the folders still to be created.
struct CDriveFolders
{
    std::map<std::string, std::wstring> paths;
    bool aboutKnown = false;
    CDriveAbout about;
    std::vector<std::wstring> freeIds;
};

// What the WebDAV jobs of a run learn: the request paths of the remote folder paths they
// resolved or created (keyed by NoCaseKey of the path), and, from the first listing, whether
// the server keeps the checksums that uploads name.
struct CDavFolders
{
    std::map<std::string, std::wstring> paths;
    bool serverKnown = false;
    bool keepsChecksums = false;
};

// What the jobs of a run know of the account: the listing of the last folder, and the
// service's own knowledge of its folders (nothing yet, the Documents List's folder tree,
// Drive's or the WebDAV server's resolved paths). The run drops the listing whenever it drops the folder id it
// belongs to, and the whole cache at the end of a run.
struct CFolderCache
{
    CFolderListing listing;
    std::variant<std::monostate, CFolderTree, CDriveFolders, CDavFolders> folders;
    ULONGLONG foldersReadAt = 0; // GetTickCount64 time the folders were first read; 0: not yet
};

// The service's own knowledge of the folders, made empty when the run held none (or
// another service's) yet.
template <typename Folders>
Folders& FoldersOf(CFolderCache& cache)
{
    if (!std::holds_alternative<Folders>(cache.folders))
        cache.folders = Folders();
    return std::get<Folders>(cache.folders);
}

// A service's steps drop only their own knowledge.
template <typename Folders, typename Drop>
void DropFoldersOf(CFolderCache& cache, Drop drop)
{
    if (Folders* folders = std::get_if<Folders>(&cache.folders))
        drop(*folders);
}
