// Stage 2 of a Documents List job: the remote folder path into a folder id, through the
// account's folder tree (the all-folders feed, read once per run), creating missing folders.
#pragma once

#include "protocol/documents_list/feeds.h"
#include "protocol/documents_list/service_request.h"

#include <cstdint>
#include <string>
#include <vector>

struct CRemoteFolder
{
    std::wstring id; // empty for the root
    uint32_t idHash = 0;
    std::wstring title;                    // "ROOT" for the root
    std::vector<CRemoteFolder> subfolders; // in the order of the all-folders feed
};

// The account's folder tree as one run knows it: read once, then kept current with the
// folders the run creates.
struct CFolderTree
{
    bool known = false;
    CRemoteFolder root;
};

// The empty path is the top level and makes no request. created tells whether at least one
// folder was created (so the new folder cannot hold a copy of the file yet). The folder feed
// is read unless tree already knows it; on failure tree is left unknown.
bool ResolveRemoteFolder(CDocumentsContext& docs, const std::wstring& authToken, const std::wstring& remoteFolderPath,
                         CFolderTree& tree, std::wstring& folderId, bool& created);

// Places every record reachable from the top level; records whose parent is missing stay out.
void BuildFolderTree(CRemoteFolder& root, std::vector<CFolderRecord>& records);

// Creates components[first..] each inside the one before, the first inside parent, and adds
// each to the tree below parent as it is created.
bool CreateFolderChain(CDocumentsContext& docs, const std::wstring& authToken,
                       const std::vector<std::wstring>& components, size_t first, CRemoteFolder& parent,
                       std::wstring& folderId);
bool CreateFolder(CDocumentsContext& docs, const std::wstring& authToken, const std::wstring& name,
                  const std::wstring& parentId, std::wstring& newId);
// The Atom entry of the folder category with the name as its title, as UTF-8 bytes.
std::string BuildFolderEntry(const std::wstring& name);
