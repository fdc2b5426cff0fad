#include "protocol/drive/resumable_upload.h"

#include "protocol/drive/drive_errors.h"
#include "protocol/drive/drive_json.h"
#include "protocol/drive/stored_upload.h"
#include "protocol/request/request_text.h"
#include "util/text.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace
{
// The request of a chunk or of the status query. The session address is an https address
// on the API host (an assumption: the service has always answered so); the access token
// goes only there.
bool SessionRequest(CDriveContext& drive, const std::wstring& sessionUrl, CDriveRequest& request)
{
    std::wstring host, objectName;
    if (!SplitHttpsUrl(sessionUrl, host, objectName) || _wcsicmp(host.c_str(), drive.endpoints.apiHost.c_str()) != 0)
        return UnreadableReply(drive);
    request.verb = L"PUT";
    request.host = host;
    request.path = objectName;
    return true;
}

int JudgeSessionReply(CDriveContext& drive, const CDriveReply& reply, long long& stored, CDriveFile& file)
{
    bool finished = reply.status == 200 || reply.status == 201;
    if (finished || reply.status == 308)
    {
        if (finished ? ParseFile(reply.body, file) : ParseStoredRange(reply.hasRange, reply.range, stored))
            return finished ? UPLOAD_FINISHED : UPLOAD_PART_STORED;
        UnreadableReply(drive);
        return UPLOAD_FAILED;
    }
    if (reply.status == 404 || reply.status == 410)
        return UPLOAD_SESSION_GONE;
    CDriveError error;
    ParseDriveError(reply.body, error);
    int failure = ClassifyDriveReply(reply.status, error.reason);
    ReplyFailureToResult(drive, reply);
    return failure == FAILURE_REPEAT_REQUEST || failure == FAILURE_RENEW_TOKEN ? UPLOAD_INTERRUPTED : UPLOAD_FAILED;
}

// One request to the session.
int SendToSession(CDriveContext& drive, const CDriveRequest& request, long long& held, CDriveFile& file,
                  CDriveReply& reply)
{
    if (!EnsureAccessToken(drive))
        return UPLOAD_FAILED;
    bool sent = SendDriveRequest(drive, request, reply);
    int outcome = sent ? JudgeSessionReply(drive, reply, held, file)
                       : (reply.kind == REQ_NETWORK_ERROR ? UPLOAD_INTERRUPTED : UPLOAD_FAILED);
    ConfirmUploaded(drive, held);
    if (reply.status == 401)
        drive.signIn.accessToken.clear();
    return outcome;
}

// The next chunk from held on; length 0 for an empty file.
int SendChunk(CDriveContext& drive, CUploadSession& session, const CUploadMetadata& metadata,
              const std::wstring& localPath, long long& held, CDriveFile& file, CDriveReply& reply)
{
    CDriveRequest request;
    if (!SessionRequest(drive, session.url, request))
        return UPLOAD_FAILED;
    long long length = std::min(DRIVE_CHUNK_SIZE, metadata.size - held);
    request.headers = HeaderLine(L"Content-Range", ContentRangeValue(held, length, metadata.size));
    if (length > 0)
    {
        request.filePath = localPath;
        request.fileOffset = held;
        request.fileLength = length;
        // The chunk's own bytes are the progress while it is in flight.
        request.fileFrom = 0;
    }
    session.chunkSent = true;
    return SendToSession(drive, request, held, file, reply);
}

int QueryStatus(CDriveContext& drive, const CUploadSession& session, long long total, long long& held, CDriveFile& file,
                CDriveReply& reply)
{
    CDriveRequest request;
    if (!SessionRequest(drive, session.url, request))
        return UPLOAD_FAILED;
    request.headers = HeaderLine(L"Content-Range", ContentRangeValue(0, 0, total));
    return SendToSession(drive, request, held, file, reply);
}

// Counts a setback against the upload's five repeats, waiting the back-off (or the reply's
// Retry-After) when asked. False when they are used up or the reply asks for a longer wait
// (the result keeps the last setback's reason, and a wait the run takes on stays one), or
// on a stop.
bool Pause(CDriveContext& drive, int& failures, bool wait, const CDriveReply& reply)
{
    if (failures == drive.policy.requestRepeats || AsksForALongWait(reply))
    {
        CJobResult& result = drive.job.result;
        if (result.message.empty())
            result.message = FormatText(L"Invalid server response");
        if (result.code != JOB_WAIT)
            result.code = JOB_ERROR;
        return false;
    }
    int retry = failures++;
    return !wait || BackOff(drive, retry, reply);
}

// Whether the service no longer keeps the session: its age alone tells.
bool Outlived(const CUploadSession& session)
{
    return std::time(nullptr) - session.startedAt > DRIVE_SESSION_LIFETIME_SECONDS;
}

// The requests of the upload until the service holds the whole file (true, stored read) or
// it fails; held: what the service holds of the session's bytes.
bool SendAll(CDriveContext& drive, const CUploadMetadata& metadata, const std::wstring& localPath,
             CUploadSession& session, CDriveFile& stored)
{
    long long& held = session.confirmed;
    int failures = 0;
    // A session taken up again says first what it holds; one the service no longer keeps is
    // gone without a question.
    bool ask = !session.url.empty();
    bool outlived = ask && Outlived(session);
    if (!ask && !StartUploadSession(drive, metadata, session))
        return false;
    for (;;)
    {
        long long before = held;
        CDriveReply reply;
        int outcome = outlived ? UPLOAD_SESSION_GONE
                      : ask    ? QueryStatus(drive, session, metadata.size, held, stored, reply)
                               : SendChunk(drive, session, metadata, localPath, held, stored, reply);
        outlived = false;
        // After a cut or a patience answer nothing is sent before the service says what it holds.
        while (outcome == UPLOAD_INTERRUPTED)
        {
            if (!Pause(drive, failures, true, reply))
                return false;
            outcome = QueryStatus(drive, session, metadata.size, held, stored, reply);
            ask = true;
        }
        if (outcome == UPLOAD_FINISHED)
            return true;
        if (outcome == UPLOAD_FAILED)
            return false;
        if (outcome == UPLOAD_SESSION_GONE)
        {
            bool found = false;
            if (!Pause(drive, failures, false, reply) ||
                (session.chunkSent && !FindTaggedCopy(drive, metadata, stored, found)))
                return false;
            if (found)
                return true;
            if (!StartUploadSession(drive, metadata, session))
                return false;
        }
        else if (held > before)
        {
            failures = 0;
        }
        // A chunk taken without progress is a setback of its own; an answered status query
        // after a setback already counted is not.
        else if (!ask && !Pause(drive, failures, true, reply))
        {
            return false;
        }
        ask = false;
    }
}
} // namespace

std::string UploadMetadataBody(const CUploadMetadata& metadata)
{
    if (!metadata.fileId.empty())
        return nlohmann::json({{"appProperties", UploadTagJson(metadata.tag)}}).dump();
    nlohmann::json body = {{"name", ToUtf8(metadata.name)},
                           {"parents", nlohmann::json::array({ToUtf8(metadata.parentId)})},
                           {"appProperties", UploadTagJson(metadata.tag)}};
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

// The header names the last stored byte, so "bytes=0-262143" means 262144 bytes. No header means
// nothing is stored yet and is a valid answer. A range that does not start at 0, or has text after
// the number, is refused.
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

bool StartUploadSession(CDriveContext& drive, const CUploadMetadata& metadata, CUploadSession& session)
{
    session = CUploadSession();
    CDriveRequest request;
    request.host = drive.endpoints.apiHost;
    request.verb = metadata.fileId.empty() ? L"POST" : L"PATCH";
    std::wstring file = metadata.fileId.empty() ? std::wstring() : L"/" + FromUtf8(UrlEncode(metadata.fileId));
    // The fields asked at the start shape the final reply (an assumption).
    request.path =
        std::wstring(DRIVE_UPLOAD_PATH) + file + L"?uploadType=resumable&fields=" + FromUtf8(UrlEncode(FileFields()));
    request.headers = JsonContentHeaders() + HeaderLine(L"X-Upload-Content-Type", metadata.contentType) +
                      HeaderLine(L"X-Upload-Content-Length", Int64ToText(metadata.size));
    request.body = UploadMetadataBody(metadata);
    CDriveReply reply;
    if (!CallDrive(drive, request, reply))
        return false;
    if (reply.status != 200)
    {
        ReplyFailureToResult(drive, reply);
        return false;
    }
    session.url = reply.location;
    session.startedAt = std::time(nullptr);
    return !session.url.empty() || UnreadableReply(drive);
}

bool UploadResumable(CDriveContext& drive, const CUploadMetadata& metadata, const std::wstring& localPath,
                     CUploadSession& session, CDriveFile& stored)
{
    BeginUploadProgress(drive, metadata.size);
    if (!SendAll(drive, metadata, localPath, session, stored))
        return false;
    // A finished session answers with its file from now on: no retry may take it up.
    session = CUploadSession();
    ConfirmUploaded(drive, metadata.size);
    return CheckStoredBytes(drive, metadata, stored);
}
