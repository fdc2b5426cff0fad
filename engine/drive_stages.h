// The four stages of a job that uploads to the Drive service: a fresh access token when it
// is needed, the remote folder path resolved one folder at a time, the copy in the folder
// found by name and confirmed by size and MD5, and the resumable upload.
#pragma once

#include "engine/copy_check.h"
#include "engine/upload_service.h"
#include "protocol/drive/drive_files.h"

#include <map>
#include <string>

extern const CUploadService DRIVE_SERVICE;

// The remote folder path (titles joined by "\", outermost first; empty: the top folder)
// into a folder id. Each folder not yet in paths is looked for among the folders directly
// inside its parent (one filtered listing, every page, the first case-insensitive match in
// listing order) and created when missing; created tells whether one was. Each resolved
// or created path joins paths.
bool ResolveDriveFolder(CDriveContext& drive, const std::wstring& remoteFolderPath,
                        std::map<std::string, std::wstring>& paths, std::wstring& folderId, bool& created);

// The listing entry of a file the service lists (comparable unless of one of the service's
// own document types).
CListedCopy DriveListingEntry(const CDriveFile& file);
// Whether the listed copy holds exactly the local bytes: comparable, the same size and MD5.
bool IsIdenticalDriveCopy(const CListedCopy& copy, long long size, const std::string& md5Hex);
// The service's type a file of this content type and size is converted into, or empty when
// the service does not import it (or not at that size).
std::wstring ImportTarget(const CDriveAbout& about, const std::wstring& contentType, long long size);
