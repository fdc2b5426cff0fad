#include "protocol/drive/resumable_upload.h"

#include "protocol/drive/drive_errors.h"
#include "protocol/drive/drive_json.h"
#include "protocol/request/request_text.h"
#include "util/text.h"

#include <algorithm>
#include <charconv>

namespace
{
constexpr wchar_t STORED_FIELDS[] = L"id,name,mimeType,size,md5Checksum";

// The request of a chunk or of the status query. The session address is an https address
// on the API host (an assumption: the service has always answered so); the access token
// goes only there.
bool SessionRequest(CDriveContext& drive, const std::wstring& sessionUrl, CDriveRequest& request)
{
    std::wstring host, objectName;
    if (!SplitHttpsUrl(sessionUrl, host, objectName) || _wcsicmp(host.c_str(), drive.endpoints.apiHost.c_str()) != 0)
    {
        drive.job.result.code = JOB_ERROR;
        drive.job.result.message = FormatText(L"Invalid server response");
        return false;
    }
    request.verb = L"PUT";
    request.host = host;
    request.path = objectName;
    return true;
}

int JudgeSessionReply(CDriveContext& drive, const CDriveReply& reply, long long& stored, CDriveFile& file)
{
    if (reply.status == 200 || reply.status == 201)
    {
        if (ParseFile(reply.body, file))
            return UPLOAD_FINISHED;
        drive.job.result.code = JOB_ERROR;
        drive.job.result.message = FormatText(L"Invalid server response");
        return UPLOAD_FAILED;
    }
    if (reply.status == 308)
    {
        if (ParseStoredRange(reply.hasRange, reply.range, stored))
            return UPLOAD_PART_STORED;
        drive.job.result.code = JOB_ERROR;
        drive.job.result.message = FormatText(L"Invalid server response");
        return UPLOAD_FAILED;
    }
    if (reply.status == 404 || reply.status == 410)
        return UPLOAD_SESSION_GONE;
    CDriveError error;
    ParseDriveError(reply.body, error);
    int failure = ClassifyDriveReply(reply.status, error.reason);
    DriveFailureToResult(reply.status, reply.body, drive.job.result);
    return failure == FAILURE_REPEAT_REQUEST || failure == FAILURE_RENEW_TOKEN ? UPLOAD_INTERRUPTED : UPLOAD_FAILED;
}

int SendToSession(CDriveContext& drive, const CDriveRequest& request, long long& stored, CDriveFile& file)
{
    if (!EnsureAccessToken(drive))
        return UPLOAD_FAILED;
    CDriveReply reply;
    if (!SendDriveRequest(drive, request, reply))
        return reply.kind == REQ_NETWORK_ERROR ? UPLOAD_INTERRUPTED : UPLOAD_FAILED;
    int outcome = JudgeSessionReply(drive, reply, stored, file);
    if (reply.status == 401)
        drive.signIn.accessToken.clear();
    return outcome;
}

// Counts a setback against the upload's five repeats, waiting the back-off when asked.
// False when they are used up (the result keeps the last setback's reason) or on a stop.
bool Pause(CDriveContext& drive, int& failures, bool wait)
{
    if (failures == drive.policy.requestRepeats)
    {
        if (drive.job.result.message.empty())
            drive.job.result.message = FormatText(L"Invalid server response");
        drive.job.result.code = JOB_ERROR;
        return false;
    }
    int retry = failures++;
    return !wait || BackOff(drive, retry);
}

void Confirm(CDriveContext& drive, long long held)
{
    CLock lock(drive.job.session.lock);
    drive.job.bytesConfirmed = held;
    drive.job.session.bytesSent = 0;
}

bool StoredDifferentBytes(CDriveContext& drive)
{
    drive.job.result.code = JOB_ERROR;
    drive.job.result.message = FormatText(L"The service stored different bytes");
    return false;
}
} // namespace

std::string UploadMetadataBody(const CUploadMetadata& metadata)
{
    nlohmann::json body = {{"name", ToUtf8(metadata.name)},
                           {"parents", nlohmann::json::array({ToUtf8(metadata.parentId)})}};
    if (!metadata.targetType.empty())
        body["mimeType"] = ToUtf8(metadata.targetType);
    return body.dump();
}

std::wstring ContentRangeValue(long long offset, long long length, long long total)
{
    if (length <= 0)
        return L"bytes */" + Int64ToText(total);
    return L"bytes " + Int64ToText(offset) + L"-" + Int64ToText(offset + length - 1) + L"/" + Int64ToText(total);
}

bool ParseStoredRange(bool present, const std::wstring& range, long long& stored)
{
    stored = 0;
    if (!present)
        return true;
    std::string text = ToUtf8(range);
    const std::string prefix = "bytes=0-";
    if (text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size())
        return false;
    long long last = -1;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data() + prefix.size(), end, last);
    if (error != std::errc() || stop != end || last < 0)
        return false;
    stored = last + 1;
    return true;
}

bool StartUploadSession(CDriveContext& drive, const CUploadMetadata& metadata, std::wstring& sessionUrl)
{
    CDriveRequest request;
    request.verb = L"POST";
    request.host = drive.endpoints.apiHost;
    // The fields asked at the start shape the final reply (an assumption).
    request.path = std::wstring(DRIVE_UPLOAD_PATH) + L"?uploadType=resumable&fields=" + STORED_FIELDS;
    request.headers = JsonContentHeaders() + HeaderLine(L"X-Upload-Content-Type", metadata.contentType) +
                      HeaderLine(L"X-Upload-Content-Length", Int64ToText(metadata.size));
    request.body = UploadMetadataBody(metadata);
    CDriveReply reply;
    if (!CallDrive(drive, request, reply))
        return false;
    if (reply.status != 200)
    {
        DriveFailureToResult(reply.status, reply.body, drive.job.result);
        return false;
    }
    sessionUrl = reply.location;
    if (!sessionUrl.empty())
        return true;
    drive.job.result.code = JOB_ERROR;
    drive.job.result.message = FormatText(L"Invalid server response");
    return false;
}

int SendUploadChunk(CDriveContext& drive, const std::wstring& sessionUrl, const std::wstring& localPath,
                    long long offset, long long length, long long total, long long& stored, CDriveFile& file)
{
    CDriveRequest request;
    if (!SessionRequest(drive, sessionUrl, request))
        return UPLOAD_FAILED;
    request.headers = HeaderLine(L"Content-Range", ContentRangeValue(offset, length, total));
    if (length > 0)
    {
        request.filePath = localPath;
        request.fileOffset = offset;
        request.fileLength = length;
    }
    return SendToSession(drive, request, stored, file);
}

int QueryUploadStatus(CDriveContext& drive, const std::wstring& sessionUrl, long long total, long long& stored,
                      CDriveFile& file)
{
    CDriveRequest request;
    if (!SessionRequest(drive, sessionUrl, request))
        return UPLOAD_FAILED;
    request.headers = HeaderLine(L"Content-Range", ContentRangeValue(0, 0, total));
    return SendToSession(drive, request, stored, file);
}

bool UploadResumable(CDriveContext& drive, const CUploadMetadata& metadata, const std::wstring& localPath,
                     const std::string& expectedMd5, CDriveFile& stored)
{
    {
        CLock lock(drive.job.session.lock);
        drive.job.totalBytes = metadata.size;
        drive.job.bytesConfirmed = 0;
    }
    std::wstring session;
    if (!StartUploadSession(drive, metadata, session))
        return false;
    long long held = 0;
    int failures = 0;
    for (;;)
    {
        Confirm(drive, held);
        long long before = held;
        int outcome = SendUploadChunk(drive, session, localPath, held, std::min(DRIVE_CHUNK_SIZE, metadata.size - held),
                                      metadata.size, held, stored);
        // After a cut or a patience answer nothing is sent before the service says what it holds.
        bool asked = false;
        while (outcome == UPLOAD_INTERRUPTED)
        {
            if (!Pause(drive, failures, true))
                return false;
            outcome = QueryUploadStatus(drive, session, metadata.size, held, stored);
            asked = true;
        }
        if (outcome == UPLOAD_FINISHED)
            break;
        if (outcome == UPLOAD_FAILED)
            return false;
        if (outcome == UPLOAD_SESSION_GONE)
        {
            if (!Pause(drive, failures, false) || !StartUploadSession(drive, metadata, session))
                return false;
            held = 0;
        }
        else if (held > before)
        {
            failures = 0;
        }
        // A chunk taken without progress is a setback of its own; an answered status query
        // after a setback already counted is not.
        else if (!asked && !Pause(drive, failures, true))
        {
            return false;
        }
    }
    if (!expectedMd5.empty() && (stored.size != metadata.size || ToUtf8(stored.md5Checksum) != expectedMd5))
        return StoredDifferentBytes(drive);
    return true;
}
