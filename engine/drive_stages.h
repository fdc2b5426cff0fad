// The four stages of a job that uploads to the Drive service: a fresh access token when it
// is needed, the remote folder path resolved one folder at a time (engine/drive_folder_path.h),
// the copy in the folder found by name and confirmed by size and MD5 (a converted copy by its
// tag), and the resumable upload.
#pragma once

#include "engine/copy_check.h"
#include "engine/upload_service.h"
#include "protocol/drive/drive_files.h"

#include <string>

extern const CUploadService DRIVE_SERVICE;

// What a file reads whose name or folder path the service cannot store: it would store an
// unpaired surrogate (legal in NTFS names) as U+FFFD, and never find the copy again.
inline constexpr wchar_t DRIVE_UNSTORABLE_NAME_TEXT[] =
    L"The name holds a character the service cannot store (an unpaired surrogate); rename it to upload it";

// The listing entry of a file the service lists: comparable by the service's size and MD5
// unless of one of the service's own document types, and then by the tag of the upload that
// made it, when it has one.
CListedCopy DriveListingEntry(const CDriveFile& file);
// Whether the listed copy holds exactly the local bytes: comparable, the same size and MD5.
bool IsIdenticalDriveCopy(const CListedCopy& copy, long long size, const std::string& md5Hex);
// The service's type a file of this content type and size is converted into, or empty when
// the service does not import it (or not at that size).
std::wstring ImportTarget(const CDriveAbout& about, const std::wstring& contentType, long long size);
