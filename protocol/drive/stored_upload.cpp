#include "protocol/drive/stored_upload.h"

#include "util/text.h"

#include <vector>

namespace
{
// The copy is not the file. A new file's copy goes to the trash, so that the retry stores the
// file under its own name instead of beside it; a file given new content keeps the bytes as
// its latest revision, which the retry's content follows.
bool StoredDifferentBytes(CDriveContext& drive, const CUploadMetadata& metadata, const CDriveFile& stored)
{
    bool trashFailed = metadata.fileId.empty() && !TrashFile(drive, stored.id);
    CJobResult& result = drive.job.result;
    if (result.code == JOB_STOPPED)
        return false;
    result = CJobResult();
    SetFailure(result, FAILURE_RETRY_FILE);
    result.message = trashFailed ? FormatText(L"The service stored different bytes, and its copy could not be moved "
                                              L"to the trash")
                                 : FormatText(L"The service stored different bytes");
    return false;
}
} // namespace

void BeginUploadProgress(CDriveContext& drive, long long total)
{
    CLock lock(drive.job.session.lock);
    drive.job.totalBytes = total;
    drive.job.bytesConfirmed = 0;
    drive.job.fileInFlight = false;
}

void ConfirmUploaded(CDriveContext& drive, long long held)
{
    CLock lock(drive.job.session.lock);
    drive.job.bytesConfirmed = held;
    drive.job.fileInFlight = false;
}

bool FindTaggedCopy(CDriveContext& drive, const CUploadMetadata& metadata, CDriveFile& stored, bool& found)
{
    std::vector<CDriveFile> tagged;
    if (!ListFiles(drive, TaggedFilter(metadata.tag.uploadId, metadata.parentId), tagged))
        return false;
    found = !tagged.empty();
    if (found)
        stored = tagged.front();
    return true;
}

bool CheckStoredBytes(CDriveContext& drive, const CUploadMetadata& metadata, const CDriveFile& stored)
{
    if (!metadata.targetType.empty() || (stored.size == metadata.size && SameMd5(stored.md5Checksum, metadata.tag.md5)))
        return true;
    return StoredDifferentBytes(drive, metadata, stored);
}
