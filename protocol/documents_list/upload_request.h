// Stage 4 of a job: the file itself, posted into its folder as a new document.
#pragma once

#include "protocol/documents_list/service_request.h"

#include <string>

// name: the title to upload under. Sets docs.job.totalBytes (under the session lock) before the
// request starts; the transport's byte count against it is the upload's progress. On
// success storedEntry holds the reply: the service's entry of the new document.
bool UploadFile(CDocumentsContext& docs, const std::wstring& authToken, const std::wstring& name,
                const std::wstring& folderId, const std::wstring& localPath, bool convert, std::string& storedEntry);

// The standard block with the file's content type and size, then the Slug line with the
// URL-encoded title (with one "." appended when converting).
std::wstring BuildUploadHeaders(const std::wstring& authToken, const std::wstring& name, const std::wstring& localPath,
                                long long size, bool convert, const std::wstring& docsHost);

// "feeds/default/private/full", the folder's contents below it, "?convert=false" when not converting.
std::wstring UploadPath(const std::wstring& folderId, bool convert);
