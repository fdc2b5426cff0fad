// The two Atom feeds the upload engine reads, page by page: all folders of the account,
// and the documents directly inside one folder.
#pragma once

#include "protocol/documents_list/service_request.h"

#include <cstdint>
#include <string>
#include <vector>

struct CFolderRecord
{
    bool used = false; // placed in the folder tree
    std::wstring id;
    uint32_t idHash = 0;
    std::wstring parentId; // empty at the top level
    uint32_t parentHash = 0;
    std::wstring title;
};

struct CFeedEntry
{
    std::wstring title;
    std::wstring resourceId;
    std::wstring kind; // "file", "pdf", "document", "folder", ...
    std::wstring contentType;
    std::wstring contentSrc;    // where the document's bytes can be downloaded
    std::wstring alternateLink; // the document's page for a person (its "alternate" link)
    // What the Drive service lists instead of a download link: the bytes' count (-1 for
    // none) and lower-case hex MD5 (empty for the service's own document types).
    long long size = -1;
    std::wstring md5Checksum;
};

// The sum of the text's UTF-16LE bytes as 32-bit words, then its odd bytes; speeds up the
// comparison of ids (equal ids have equal checksums).
uint32_t IdChecksum(const std::wstring& text);

// Every folder of the account, appended to records (passed empty).
bool FetchFolderList(CDocumentsContext& docs, const std::wstring& authToken, std::vector<CFolderRecord>& records);
// The documents directly inside the folder (the empty id: the top level).
bool ListFolderContents(CDocumentsContext& docs, const std::wstring& authToken, const std::wstring& folderId,
                        std::vector<CFeedEntry>& entries);

// One page each; the ids and parent links begin with the documents host's prefixes. False
// when the reply is not a feed. A folder gives one record for each parent link that can be
// read (one at the top level without any); a document belongs to the folder when any of
// its parent links names it.
bool ParseFolderFeed(const std::string& reply, const std::wstring& docsHost, std::vector<CFolderRecord>& records,
                     int& entryCount, std::wstring& nextLink);
bool ParseContentsFeed(const std::string& reply, const std::wstring& docsHost, const std::wstring& folderId,
                       std::vector<CFeedEntry>& entries, int& entryCount, std::wstring& nextLink);
// The entry of a document the service has just stored, as the folder's listing would show
// it: appended when the listing would hold it. False when the reply is not an entry.
bool ParseStoredEntry(const std::string& reply, const std::wstring& docsHost, const std::wstring& folderId,
                      std::vector<CFeedEntry>& entries);
