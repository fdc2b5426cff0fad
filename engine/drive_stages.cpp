#include "engine/drive_stages.h"

#include "protocol/document_types.h"
#include "protocol/drive/authorization.h"
#include "protocol/drive/resumable_upload.h"
#include "util/file_digest.h"
#include "util/file_size.h"
#include "util/paths.h"
#include "util/text.h"

#include <vector>

namespace
{
// The local file's MD5 and size, computed once per job whichever stage needs them first.
struct CLocalDigest
{
    bool known = false;
    std::string md5Hex;
    long long size = 0;
};

bool ComputeDigest(CUploadJob& job, CLocalDigest& digest)
{
    if (digest.known)
        return true;
    switch (FileMd5(job.localPath, job.stopEvent.Get(), digest.md5Hex, digest.size))
    {
    case FILE_DIGEST_OK:
        digest.known = true;
        return true;
    case FILE_DIGEST_STOPPED:
        job.result.code = JOB_STOPPED;
        return false;
    case FILE_DIGEST_OPEN_ERROR:
        job.result.message = FormatText(L"Error opening file");
        return false;
    default:
        job.result.message = FormatText(L"Error reading file");
        return false;
    }
}

CDriveFile* FirstNamed(std::vector<CDriveFile>& files, const std::wstring& name)
{
    for (CDriveFile& file : files)
        if (EqualsNoCase(file.name, name))
            return &file;
    return nullptr;
}

// Stage 3: found when the best-matching copy holds the same bytes (title then names it when
// it is a numbered variant); otherwise title is the numbered name to upload under, or empty.
bool FindDriveCopy(CDriveContext& drive, CUploadJob& job, const std::wstring& name, CLocalDigest& digest,
                   bool& found, std::wstring& title)
{
    found = false;
    title.clear();
    CFolderListing& listing = job.cache.listing;
    if (!listing.known || listing.folderId != job.folderId)
    {
        listing = CFolderListing();
        std::vector<CDriveFile> files;
        if (!ListFiles(drive, FilesInFilter(job.folderId), files))
            return false;
        for (const CDriveFile& file : files)
            listing.entries.push_back(DriveListingEntry(file));
        IndexListing(listing);
        listing.known = true;
        listing.folderId = job.folderId;
    }
    long number = -1;
    const CListedCopy* best = BestCopy(listing, name, number);
    if (best == nullptr)
        return true;
    // Only a copy of the local size is worth reading the whole file for.
    long long size = -1;
    if (best->size >= 0 && MeasureFile(job.localPath, size) && size == best->size)
    {
        if (!ComputeDigest(job, digest))
            return false;
        if (IsIdenticalDriveCopy(*best, digest.size, digest.md5Hex))
        {
            found = true;
            if (number > 0)
                title = best->title;
            return true;
        }
    }
    title = NumberedTitle(name, number + 1);
    return true;
}

// Stage 4. Converted files cannot be checked against the local bytes; every other upload
// must end with the service holding the local file's size and MD5.
bool UploadToDrive(CDriveContext& drive, CUploadJob& job, const std::wstring& name, CLocalDigest& digest)
{
    std::wstring extension;
    ExtensionOf(job.localPath, extension);
    CUploadMetadata metadata;
    metadata.name = name;
    metadata.parentId = job.folderId;
    // The service is told the type the documents table knows for the extension; every other
    // file goes up as application/octet-stream (an assumption: the service then keeps the
    // bytes as they are and infers nothing harmful).
    metadata.contentType = GetContentType(extension);
    if (!MeasureFile(job.localPath, metadata.size))
    {
        job.result.message = FormatText(L"Error opening file");
        return false;
    }
    // The service is taken to convert by the content type the upload announces
    // (X-Upload-Content-Type), the keys of importFormats (an assumption).
    if (job.convert)
    {
        if (!job.cache.aboutKnown)
        {
            if (!GetAbout(drive, job.cache.about))
                return false;
            job.cache.aboutKnown = true;
        }
        metadata.targetType = ImportTarget(job.cache.about, metadata.contentType, metadata.size);
    }
    std::string expectedMd5;
    if (metadata.targetType.empty())
    {
        if (!ComputeDigest(job, digest))
            return false;
        expectedMd5 = digest.md5Hex;
        metadata.size = digest.size;
    }
    CDriveFile stored;
    if (!UploadResumable(drive, metadata, job.localPath, expectedMd5, stored))
        return false;
    if (job.cache.listing.known && job.cache.listing.folderId == job.folderId)
        AddListedEntry(job.cache.listing, DriveListingEntry(stored));
    return true;
}

void RunStagesWith(CDriveContext& drive, CUploadJob& job)
{
    job.title.clear();
    if (!AccessTokenLasts(drive))
    {
        job.stage = STAGE_AUTHORIZING;
        if (!EnsureAccessToken(drive))
            return;
    }
    bool created = false;
    if (job.folderId.empty())
    {
        job.stage = STAGE_FOLDERS;
        if (!ResolveDriveFolder(drive, job.remoteFolderPath, job.cache.drivePaths, job.folderId, created))
            return;
        // A folder created just now holds nothing yet.
        if (created)
        {
            job.cache.listing = CFolderListing();
            job.cache.listing.known = true;
            job.cache.listing.folderId = job.folderId;
        }
    }
    std::wstring name = FileNameOf(job.localPath);
    CLocalDigest digest;
    if (!created)
    {
        job.stage = STAGE_DUPLICATE_CHECK;
        bool found = false;
        if (!FindDriveCopy(drive, job, name, digest, found, job.title))
            return;
        if (found)
        {
            job.result.code = JOB_DONE;
            return;
        }
        if (!job.title.empty())
            name = job.title;
    }
    job.stage = STAGE_UPLOADING;
    if (UploadToDrive(drive, job, name, digest))
        job.result.code = JOB_DONE;
}
} // namespace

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
    entry.size = file.size;
    entry.md5Checksum = file.md5Checksum;
    return entry;
}

bool IsIdenticalDriveCopy(const CListedCopy& copy, long long size, const std::string& md5Hex)
{
    if (!copy.comparable || copy.md5Checksum.empty())
        return false;
    // The service writes the MD5 in lower-case hex (an assumption; compared without case).
    return copy.size == size && EqualsNoCase(copy.md5Checksum, ToWide(md5Hex.c_str(), -1, CP_ACP));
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

void RunDriveStages(CUploadJob& job)
{
    CDriveContext drive(job);
    drive.endpoints = job.driveEndpoints;
    drive.credentials = job.driveSignIn.credentials;
    drive.accessToken = job.driveSignIn.accessToken;
    drive.accessTokenEnd = job.driveSignIn.accessTokenEnd;
    drive.backoffUnitMs = job.driveBackoffUnitMs;
    RunStagesWith(drive, job);
    job.driveSignIn.accessToken = drive.accessToken;
    job.driveSignIn.accessTokenEnd = drive.accessTokenEnd;
}
