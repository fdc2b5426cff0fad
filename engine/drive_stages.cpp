#include "engine/drive_stages.h"

#include "engine/drive_folder_path.h"
#include "engine/local_digest.h"
#include "engine/upload_job.h"
#include "protocol/drive/authorization.h"
#include "protocol/drive/media_types.h"
#include "protocol/drive/multipart_upload.h"
#include "protocol/drive/resumable_upload.h"
#include "util/file_size.h"
#include "util/paths.h"
#include "util/text.h"

#include <tuple>
#include <vector>

namespace
{
// Every request of the job writes a fresh access token into the job's account.
CDriveContext ContextOf(CUploadJob& job)
{
    CDriveAccount& account = AccountOf<CDriveAccount>(job);
    CDriveContext drive(job, account.signIn);
    drive.endpoints = account.endpoints;
    drive.policy = job.policy;
    return drive;
}

// A name stored as another would never match its copy again, and the file would be
// uploaded on every run.
bool StorableName(CUploadJob& job, const std::wstring& name)
{
    if (IsWellFormedUtf16(name))
        return true;
    SetFailure(job.result, FAILURE_GIVE_UP_FILE);
    job.result.message = FormatText(DRIVE_UNSTORABLE_NAME_TEXT);
    return false;
}

bool AccountAuthorized(const CUploadJob& job)
{
    return AccessTokenLasts(std::get<CDriveAccount>(job.request.account).signIn);
}

bool Authorize(CUploadJob& job)
{
    // Never signed in, or the sign-in expired (its token deleted): nothing to refresh.
    if (AccountOf<CDriveAccount>(job).signIn.credentials.refreshToken.empty())
    {
        SetFailure(job.result, FAILURE_ACCOUNT);
        job.result.message = FormatText(L"Not signed in");
        return false;
    }
    CDriveContext drive = ContextOf(job);
    return EnsureAccessToken(drive);
}

bool ResolveFolder(CUploadJob& job, bool& created, bool& known)
{
    if (!StorableName(job, job.request.remoteFolderPath))
        return false;
    CDriveContext drive = ContextOf(job);
    CDriveFolders& folders = FoldersOf<CDriveFolders>(job.request.cache);
    known = folders.paths.count(NoCaseKey(job.request.remoteFolderPath)) != 0;
    return ResolveDriveFolder(drive, job.request.remoteFolderPath, folders, job.request.folderId, created);
}

bool ListFolder(CUploadJob& job, CFolderListing& listing)
{
    CDriveContext drive = ContextOf(job);
    std::vector<CDriveFile> files;
    if (!ListFiles(drive, FilesInFilter(job.request.folderId), files))
        return false;
    for (const CDriveFile& file : files)
        listing.entries.push_back(DriveListingEntry(file));
    return true;
}

// Only a copy of the local size is worth reading the whole file for.
bool CompareCopy(CUploadJob& job, const CListedCopy& copy, bool& identical)
{
    identical = false;
    long long size = -1;
    if (copy.size < 0 || !MeasureFile(job.request.localPath, size) || size != copy.size)
        return true;
    if (!ComputeLocalDigest(job, false, DRIVE_MULTIPART_LIMIT))
        return false;
    identical = IsIdenticalDriveCopy(copy, job.digest.size, job.digest.md5Hex);
    return true;
}

// What goes up: the name, the folder, the media type (and the service's type to convert
// into), the file whose content it replaces, and the tag of the local size and MD5, which a
// converted copy keeps in place of bytes that could be compared.
bool DescribeUpload(CUploadJob& job, CDriveContext& drive, const std::wstring& name, CUploadMetadata& metadata)
{
    CJobRequest& request = job.request;
    std::wstring extension;
    ExtensionOf(request.localPath, extension);
    metadata.name = name;
    metadata.parentId = request.folderId;
    metadata.contentType = MediaTypeOf(extension);
    metadata.fileId = job.updateSource;
    if (!ComputeLocalDigest(job, false, DRIVE_MULTIPART_LIMIT))
        return false;
    metadata.size = job.digest.size;
    metadata.tag.size = job.digest.size;
    metadata.tag.md5 = ToWide(job.digest.md5Hex.c_str(), -1, CP_ACP);
    // New content keeps the file a file of bytes: it is never converted.
    if (!request.convert || !metadata.fileId.empty())
        return true;
    // The service is taken to convert by the content type the upload announces
    // (X-Upload-Content-Type), the keys of importFormats (an assumption).
    CDriveFolders& known = FoldersOf<CDriveFolders>(request.cache);
    if (!known.aboutKnown)
    {
        if (!GetAbout(drive, known.about))
            return false;
        known.aboutKnown = true;
    }
    metadata.targetType = ImportTarget(known.about, metadata.contentType, metadata.size);
    return true;
}

// The upload the job is about to make, without its number and session.
CDrivePendingUpload UploadOf(const CUploadJob& job, const CUploadMetadata& metadata)
{
    CDrivePendingUpload upload;
    upload.localPath = job.request.localPath;
    upload.account = std::get<CDriveAccount>(job.request.account).user;
    upload.name = metadata.name;
    upload.parentId = metadata.parentId;
    upload.targetType = metadata.targetType;
    upload.fileId = metadata.fileId;
    upload.tag = metadata.tag;
    return upload;
}

// The same local bytes to the same account, name, folder, conversion and file to give new
// content: a session of the one holds a part of the other.
bool SameUpload(const CDrivePendingUpload& a, const CDrivePendingUpload& b)
{
    return std::tie(a.localPath, a.account, a.name, a.parentId, a.targetType, a.fileId, a.tag.size, a.tag.md5) ==
           std::tie(b.localPath, b.account, b.name, b.parentId, b.targetType, b.fileId, b.tag.size, b.tag.md5);
}

// The upload that an earlier job of the same file left, with its number and session, or a
// new one (a changed file, another name or folder: its session would store other bytes or
// put them elsewhere).
bool TakeUpPending(CUploadJob& job, CUploadMetadata& metadata)
{
    CDrivePendingUpload& pending = job.request.pending;
    CDrivePendingUpload upload = UploadOf(job, metadata);
    if (!SameUpload(pending, upload))
    {
        pending = upload;
        if (!NewUploadId(pending.tag.uploadId))
        {
            job.result.message = FormatText(L"The system's random generator failed");
            return false;
        }
    }
    metadata.tag = pending.tag;
    return true;
}

// Converted files cannot be checked against the local bytes; every other upload must end
// with the service holding the local file's size and MD5.
bool Upload(CUploadJob& job, const std::wstring& name)
{
    if (!StorableName(job, name))
        return false;
    CJobRequest& request = job.request;
    CDriveContext drive = ContextOf(job);
    CUploadMetadata metadata;
    if (!DescribeUpload(job, drive, name, metadata) || !TakeUpPending(job, metadata))
        return false;
    CDriveFile stored;
    // A small file goes up in one request from the bytes its checksum was read from; a
    // larger one (or a session an earlier job left) through a session, read from disk.
    CUploadSession& session = request.pending.session;
    bool oneRequest = session.url.empty() && job.digest.contentsKept && metadata.size <= DRIVE_MULTIPART_LIMIT;
    if (!oneRequest)
        ++job.fileReads;
    if (oneRequest ? !UploadMultipart(drive, metadata, job.digest.contents, session, stored)
                   : !UploadResumable(drive, metadata, request.localPath, session, stored))
        return false;
    request.pending = CDrivePendingUpload();
    job.link = stored.webViewLink;
    if (request.cache.listing.known && request.cache.listing.folderId == request.folderId)
    {
        if (metadata.fileId.empty())
            AddListedEntry(request.cache.listing, DriveListingEntry(stored));
        else
            ReplaceListedEntry(request.cache.listing, DriveListingEntry(stored));
    }
    return true;
}

void DropFolders(CFolderCache& cache)
{
    DropFoldersOf<CDriveFolders>(cache, [](CDriveFolders& folders) { folders.paths.clear(); });
}

void DropToken(CServiceAccount& account)
{
    std::get<CDriveAccount>(account).signIn.accessToken.clear();
}

bool AccountReady(const CServiceAccount& account)
{
    return !std::get<CDriveAccount>(account).signIn.credentials.refreshToken.empty();
}

// An address without its refresh token is a sign-in the service ended.
std::wstring AccountAddress(const CServiceAccount& account)
{
    const CDriveAccount& drive = std::get<CDriveAccount>(account);
    if (drive.user.empty())
        return drive.user;
    if (!drive.signIn.credentials.refreshToken.empty())
        return FormatText(L"%1 (Drive)", drive.user);
    return FormatText(L"%1 (Drive, sign-in expired)", drive.user);
}

// The Drive service takes any file.
bool AcceptsFile(const CServiceAccount&, const std::wstring&, long long)
{
    return true;
}

// A job hands back the refresh token it started with, or the one the service replaced it by.
bool SameSignIn(const CServiceAccount& current, const CServiceAccount& returned)
{
    const CDriveSignIn& back = std::get<CDriveAccount>(returned).signIn;
    const std::wstring& startedWith =
        back.replacedRefreshToken.empty() ? back.credentials.refreshToken : back.replacedRefreshToken;
    return std::get<CDriveAccount>(current).signIn.credentials.refreshToken == startedWith;
}
} // namespace

const CUploadService DRIVE_SERVICE = {
    AccountAuthorized, Authorize,    ResolveFolder,  ListFolder,  CompareCopy, Upload, DropFolders,
    DropToken,         AccountReady, AccountAddress, AcceptsFile, SameSignIn,  true};
CListedCopy DriveListingEntry(const CDriveFile& file)
{
    CListedCopy entry;
    entry.title = file.name;
    entry.source = file.id;
    bool converted = StartsWithNoCase(DRIVE_APPS_TYPE_PREFIX, file.mimeType);
    entry.comparable = !converted || file.tag.size >= 0;
    entry.size = converted ? file.tag.size : file.size;
    entry.checksum = converted ? file.tag.md5 : file.md5Checksum;
    entry.link = file.webViewLink;
    // The service's own types take no new content of bytes.
    entry.updatable = !converted;
    return entry;
}

bool IsIdenticalDriveCopy(const CListedCopy& copy, long long size, const std::string& md5Hex)
{
    return copy.comparable && copy.size == size && SameMd5(copy.checksum, ToWide(md5Hex.c_str(), -1, CP_ACP));
}

std::wstring ImportTarget(const CDriveAbout& about, const std::wstring& contentType, long long size)
{
    auto formats = about.importFormats.find(contentType);
    if (formats == about.importFormats.end() || formats->second.empty())
        return std::wstring();
    // The first target is the service's usual one for the type (an assumption: the API
    // lists several for some types, e.g. text into a document or a spreadsheet).
    const std::wstring& target = formats->second.front();
    auto limit = about.maxImportSizes.find(target);
    // A target without a listed limit is taken to have none (an assumption).
    if (limit != about.maxImportSizes.end() && limit->second >= 0 && size > limit->second)
        return std::wstring();
    return target;
}
