#include "engine/drive_stages.h"

#include "engine/local_digest.h"
#include "engine/upload_job.h"
#include "protocol/documents_list/document_types.h"
#include "protocol/drive/authorization.h"
#include "protocol/drive/resumable_upload.h"
#include "util/file_size.h"
#include "util/paths.h"
#include "util/text.h"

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

CDriveFile* FirstNamed(std::vector<CDriveFile>& files, const std::wstring& name)
{
    for (CDriveFile& file : files)
        if (EqualsNoCase(file.name, name))
            return &file;
    return nullptr;
}

bool AccountAuthorized(const CUploadJob& job)
{
    return AccessTokenLasts(std::get<CDriveAccount>(job.request.account).signIn);
}

bool Authorize(CUploadJob& job)
{
    // Never signed in: nothing to refresh, and no sign-in that could have expired.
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
    CDriveContext drive = ContextOf(job);
    std::map<std::string, std::wstring>& paths = FoldersOf<CDriveFolders>(job.request.cache).paths;
    known = paths.count(NoCaseKey(job.request.remoteFolderPath)) != 0;
    return ResolveDriveFolder(drive, job.request.remoteFolderPath, paths, job.request.folderId, created);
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
    if (!ComputeLocalDigest(job, false))
        return false;
    identical = IsIdenticalDriveCopy(copy, job.digest.size, job.digest.md5Hex);
    return true;
}

// Converted files cannot be checked against the local bytes; every other upload must end
// with the service holding the local file's size and MD5.
bool Upload(CUploadJob& job, const std::wstring& name)
{
    CJobRequest& request = job.request;
    CDriveContext drive = ContextOf(job);
    std::wstring extension;
    ExtensionOf(request.localPath, extension);
    CUploadMetadata metadata;
    metadata.name = name;
    metadata.parentId = request.folderId;
    // The service is told the type the documents table knows for the extension; every other
    // file goes up as application/octet-stream (an assumption: the service then keeps the
    // bytes as they are and infers nothing harmful).
    metadata.contentType = GetContentType(extension);
    if (!MeasureFile(request.localPath, metadata.size))
    {
        job.result.message = FormatText(L"Error opening file");
        return false;
    }
    // The service is taken to convert by the content type the upload announces
    // (X-Upload-Content-Type), the keys of importFormats (an assumption).
    if (request.convert)
    {
        CDriveFolders& known = FoldersOf<CDriveFolders>(request.cache);
        if (!known.aboutKnown)
        {
            if (!GetAbout(drive, known.about))
                return false;
            known.aboutKnown = true;
        }
        metadata.targetType = ImportTarget(known.about, metadata.contentType, metadata.size);
    }
    std::string expectedMd5;
    if (metadata.targetType.empty())
    {
        if (!ComputeLocalDigest(job, false))
            return false;
        expectedMd5 = job.digest.md5Hex;
        metadata.size = job.digest.size;
    }
    CDriveFile stored;
    if (!UploadResumable(drive, metadata, request.localPath, expectedMd5, stored))
        return false;
    if (request.cache.listing.known && request.cache.listing.folderId == request.folderId)
        AddListedEntry(request.cache.listing, DriveListingEntry(stored));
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

std::wstring AccountAddress(const CServiceAccount& account)
{
    return std::get<CDriveAccount>(account).user;
}

// The Drive service takes any file.
bool AcceptsFile(const CServiceAccount&, const std::wstring&, long long)
{
    return true;
}

bool SameSignIn(const CServiceAccount& current, const CServiceAccount& returned)
{
    return std::get<CDriveAccount>(current).signIn.credentials.refreshToken ==
           std::get<CDriveAccount>(returned).signIn.credentials.refreshToken;
}
} // namespace

const CUploadService DRIVE_SERVICE = {AccountAuthorized, Authorize,      ResolveFolder, ListFolder,
                                      CompareCopy,       Upload,         DropFolders,   DropToken,
                                      AccountReady,      AccountAddress, AcceptsFile,   SameSignIn};
bool ResolveDriveFolder(CDriveContext& drive, const std::wstring& remoteFolderPath,
                        std::map<std::string, std::wstring>& paths, std::wstring& folderId, bool& created)
{
    created = false;
    folderId = DRIVE_ROOT_ID;
    std::vector<std::wstring> components;
    if (!remoteFolderPath.empty())
        SplitPath(remoteFolderPath, components);
    std::wstring path;
    for (const std::wstring& component : components)
    {
        path += path.empty() ? component : L"\\" + component;
        std::string key = NoCaseKey(path);
        auto known = paths.find(key);
        if (known != paths.end())
        {
            folderId = known->second;
            continue;
        }
        // Inside a folder created just now there is nothing to look for.
        CDriveFile* match = nullptr;
        std::vector<CDriveFile> folders;
        if (!created)
        {
            // The listing's order (no orderBy) is taken to be the same from one listing to
            // the next (an assumption; the API does not say), so "the first of equal names"
            // names the same folder every time.
            if (!ListFiles(drive, FoldersInFilter(folderId), folders))
                return false;
            match = FirstNamed(folders, component);
        }
        CDriveFile made;
        if (match == nullptr)
        {
            // Folders created before a failure stay; the next attempt finds them.
            if (!CreateFolder(drive, component, folderId, made))
                return false;
            match = &made;
            created = true;
        }
        folderId = match->id;
        paths[key] = folderId;
    }
    return true;
}

CListedCopy DriveListingEntry(const CDriveFile& file)
{
    CListedCopy entry;
    entry.title = file.name;
    entry.comparable = !StartsWithNoCase(DRIVE_APPS_TYPE_PREFIX, file.mimeType);
    entry.source = file.id;
    entry.size = file.size;
    entry.checksum = file.md5Checksum;
    return entry;
}

bool IsIdenticalDriveCopy(const CListedCopy& copy, long long size, const std::string& md5Hex)
{
    if (!copy.comparable || copy.checksum.empty())
        return false;
    // The service writes the MD5 in lower-case hex (an assumption; compared without case).
    return copy.size == size && EqualsNoCase(copy.checksum, ToWide(md5Hex.c_str(), -1, CP_ACP));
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
