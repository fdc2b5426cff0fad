// The Documents List service's steps of the four stages: ClientLogin, the folder tree from
// the all-folders feed, the contents feed and the download-and-compare of a copy, the upload
// into the folder.
#pragma once

#include "engine/upload_service.h"
#include "protocol/documents_list/feeds.h"
#include "protocol/documents_list/service_request.h"

#include <string>

extern const CUploadService DOCUMENTS_LIST_SERVICE;

// What the listing keeps of a feed entry: only uploaded files and PDFs are comparable.
CListedCopy ListedCopyOf(CFeedEntry&& entry);

// Downloads the document and compares it with the local file as it arrives. True with
// found set: identical; true with found clear: different, or a copy that the service
// refuses to hand out (4xx); false: the comparison failed (the job's result says why).
bool CompareWithServerCopy(CDocumentsContext& docs, const std::wstring& authToken, const std::wstring& contentSrc,
                           const std::wstring& localPath, bool& found);

// Adds the entry of a document just stored in the folder, when the listing is that folder's,
// and gives the document's page (empty when the reply names none). A reply that cannot be
// read as an entry leaves the listing unknown, so the next check lists the folder afresh;
// nothing leaves this operation, since the upload itself has succeeded.
std::wstring AddStoredEntry(CFolderListing& listing, const std::string& reply, const std::wstring& docsHost,
                            const std::wstring& folderId);
