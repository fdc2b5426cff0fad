// A small file's upload to the Drive service in one request: the metadata (with the tag) and
// the bytes in one multipart/related body (RFC 2387), POST of the upload address with
// uploadType=multipart for a new file, PATCH of the file's upload address for new content.
// The service documents this form for files of 5 MB or less; a file of that size then costs
// one round trip instead of a session's two.
#pragma once

#include "protocol/drive/resumable_upload.h"

#include <string>

inline constexpr long long DRIVE_MULTIPART_LIMIT = 5LL << 20;

// The body: the metadata part (JSON) and the media part of contentType, between boundary
// lines. The boundary must not occur in the contents.
std::string MultipartBody(const std::string& metadataJson, const std::wstring& contentType, const std::string& contents,
                          const std::string& boundary);

// The upload of contents (the whole local file, read once) as UploadResumable checks it: the
// service must hold the tag's size and MD5 unless converting. A request that went out and got
// no answer may have stored the file: session.chunkSent says so, and the retry that takes the
// session up looks for the copy with the upload's number before it sends the bytes again.
bool UploadMultipart(CDriveContext& drive, const CUploadMetadata& metadata, const std::string& contents,
                     CUploadSession& session, CDriveFile& stored);
