/*
 * Reads the job's file for its checksums and leaves them in job.digest for later calls to reuse; a
 * stopped or failed read sets the job's result instead.
 */
#include "engine/local_digest.h"

#include "engine/upload_job.h"
#include "util/file_digest.h"
#include "util/file_size.h"
#include "util/text.h"

bool ComputeLocalDigest(CUploadJob& job, bool withSha1, long long keepUpTo)
{
    CLocalDigest& digest = job.digest;
    // A digest with the MD5 alone does not serve a caller that wants SHA-1: the file is read again
    // for both. A digest that does serve is returned whatever keepUpTo says, so contentsKept must
    // be checked before the contents are used.
    if (digest.known && (!withSha1 || !digest.sha1Hex.empty()))
        return true;
    const std::wstring& path = job.request.localPath;
    HANDLE stop = job.stopEvent.Get();
    long long size = -1;
    bool keep = keepUpTo >= 0 && MeasureFile(path, size) && size <= keepUpTo;
    std::string* contents = keep ? &digest.contents : nullptr;
    ++job.fileReads;
    int outcome = withSha1 ? FileMd5AndSha1(path, stop, digest.md5Hex, digest.sha1Hex, digest.size, contents)
                           : FileMd5(path, stop, digest.md5Hex, digest.size, contents);
    switch (outcome)
    {
    case FILE_DIGEST_OK:
        digest.known = true;
        digest.contentsKept = keep;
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
