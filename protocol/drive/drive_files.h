// The Drive service's file calls that a run makes: the account's facts (about), the
// listing of one folder's children by a search filter, one file's metadata, and moving a
// file to the trash.
#pragma once

#include "protocol/drive/drive_request.h"
#include "protocol/drive/upload_tag.h"

#include <map>
#include <string>
#include <vector>

inline constexpr wchar_t DRIVE_FOLDER_TYPE[] = L"application/vnd.google-apps.folder";
inline constexpr wchar_t DRIVE_SHORTCUT_TYPE[] = L"application/vnd.google-apps.shortcut";
// The service's own types (documents, spreadsheets, folders, shortcuts, ...) share this
// prefix and carry no bytes of their own: no size, no MD5.
inline constexpr wchar_t DRIVE_APPS_TYPE_PREFIX[] = L"application/vnd.google-apps.";
// The alias of the top folder ("My Drive") wherever a file id is accepted.
inline constexpr wchar_t DRIVE_ROOT_ID[] = L"root";
// The largest page the listing gives (pages may still come back shorter, or empty with a
// next page token).
inline constexpr int DRIVE_PAGE_SIZE = 1000;

struct CDriveFile
{
    std::wstring id;
    std::wstring name;
    std::wstring mimeType;
    long long size = -1;      // -1: none (folders, the service's own document types)
    std::wstring md5Checksum; // hex; empty for the service's own document types
    bool trashed = false;
    CUploadTag tag; // of an upload of this program; size -1 for any other file
    // A shortcut's target and the target's type as the shortcut records it; empty for others.
    std::wstring shortcutTargetId;
    std::wstring shortcutTargetType;
    std::wstring webViewLink; // the file's page for a person; empty when the reply has none
};

struct CDriveAbout
{
    std::wstring emailAddress;
    std::map<std::wstring, std::vector<std::wstring>> importFormats; // source type -> the service's types
    std::map<std::wstring, long long> maxImportSizes;                // the service's type -> bytes
};

// Whether the service's MD5 of a file is the local one. The service is taken to write
// lower-case hex (an assumption); both sides are compared without regard to case.
bool SameMd5(const std::wstring& serviceMd5, const std::wstring& localMd5Hex);

// A filter value in single quotes, its quotes and backslashes escaped with a backslash.
std::wstring QuoteFilterValue(const std::wstring& value);
// The folders and shortcuts, and the other files, directly inside a folder, leaving out the
// trashed ones.
std::wstring FoldersInFilter(const std::wstring& parentId);
std::wstring FilesInFilter(const std::wstring& parentId);
// One page of a listing: the filter, the fields a run reads, the largest page size, and the
// order of creation, so that the first of equal names is the same file from one listing to
// the next.
std::wstring FileListPath(const std::wstring& filter, const std::wstring& pageToken);
// The fields of a file that every call reads.
std::wstring FileFields();

bool ParseFile(const std::string& body, CDriveFile& file);
// One page: its files appended; nextPageToken empty on the last. False when not a listing.
bool ParseFileList(const std::string& body, std::vector<CDriveFile>& files, std::wstring& nextPageToken);
bool ParseAbout(const std::string& body, CDriveAbout& about);

// Every page, in the service's order. Files are appended to files.
bool ListFiles(CDriveContext& drive, const std::wstring& filter, std::vector<CDriveFile>& files);
bool GetAbout(CDriveContext& drive, CDriveAbout& about);
// found false (and true returned) when the service knows no such file.
bool GetFile(CDriveContext& drive, const std::wstring& id, CDriveFile& file, bool& found);
bool TrashFile(CDriveContext& drive, const std::wstring& id);
