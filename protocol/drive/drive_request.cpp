/*
 * Sends requests to the service and decides which answers are worth repeating. SendDriveRequest
 * makes one exchange and copies status, body and two headers into the reply. CallDrive loops
 * around it: it makes sure of a token, sends, classifies the answer, and then returns it, repeats
 * with a new token or repeats after a back-off. The token in the context is shared state, and
 * clearing it is how a refresh is forced. When a call returns false, the reason is left in the
 * job's result.
 */
#include "protocol/drive/drive_request.h"

#include "protocol/drive/authorization.h"
#include "protocol/drive/drive_errors.h"
#include "protocol/failures.h"
#include "protocol/framing.h"
#include "util/file_range.h"
#include "util/random.h"
#include "util/text.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace
{
// Reduces four random bytes to 0 through unit - 1. A zero unit leaves early because the modulo
// would divide by zero; a refusing generator only costs the jitter.
DWORD Jitter(DWORD unit)
{
    std::string bytes;
    if (unit == 0 || !RandomBytes(4, bytes))
        return 0;
    DWORD value = 0;
    memcpy(&value, bytes.data(), sizeof(value));
    return value % unit;
}
} // namespace

std::wstring JsonContentHeaders()
{
    return HeaderLine(L"Content-Type", L"application/json; charset=UTF-8");
}

bool SendDriveRequest(CDriveContext& drive, const CDriveRequest& request, CDriveReply& reply)
{
    // CallDrive passes the same reply for each attempt, so nothing of the previous answer may
    // remain.
    reply = {};
    std::wstring headers = request.headers;
    if (request.authorized)
        headers += HeaderLine(L"Authorization", L"Bearer " + drive.accessToken);

    std::stringbuf memory(request.body);
    CFileRange file;
    std::streambuf* body = &memory;
    long long length = static_cast<long long>(request.body.size());
    // A file path takes precedence over request.body. The stream is declared outside this block
    // because body points to it until SendRequest returns.
    if (!request.filePath.empty())
    {
        if (!file.Open(request.filePath, request.fileOffset))
        {
            drive.job.result.code = JOB_ERROR;
            drive.job.result.message = FormatText(L"Error opening file");
            return false;
        }
        body = &file;
        length = request.fileLength;
    }

    // The order counts: the values are read back below by index, 0 for Location and 1 for Range.
    std::vector<CReplyHeader> replyHeaders = {{L"Location"}, {L"Range"}};
    CRequestOptions options;
    options.pieceSize = drive.pieceSize;
    // A resumable upload's "308 Resume Incomplete" is an answer, not a redirect.
    options.followRedirects = false;
    options.replyHeaders = &replyHeaders;

    std::stringbuf collected;
    DWORD error = 0;
    bool sent = SendRequest(request.host, reply.status, drive.job.session, reply.kind, error, WriteReplyToStream,
                            &collected, request.verb, request.path, headers.c_str(), length > 0 ? body : nullptr,
                            length, drive.job.stopEvent.Get(), options);
    // A connection closed before any reply is completed by the platform (Wine at least) as
    // a reply without a status line: it is a cut like any other.
    if (sent && reply.status < 100)
    {
        sent = false;
        reply.kind = REQ_NETWORK_ERROR;
        drive.job.session.lastError = ERROR_INTERNET_CONNECTION_ABORTED;
    }
    reply.body = collected.str();
    reply.location = replyHeaders[0].value;
    reply.hasRange = replyHeaders[1].present;
    reply.range = replyHeaders[1].value;
    if (!sent)
    {
        RequestFailureToResult(reply.kind, drive.job.result, drive.job.session);
        // Must follow RequestFailureToResult, so that this message is the one that stays.
        if (reply.kind == REQ_BODY_READ_ERROR)
            drive.job.result.message = FormatText(L"Error reading file");
    }
    return sent;
}

bool BackOff(CDriveContext& drive, int retry)
{
    // With a unit of 1000, retry 0 waits 1000 to 1999 ms and retry 4 waits 16000 to 16999 ms.
    DWORD wait = (drive.backoffUnitMs << retry) + Jitter(drive.backoffUnitMs);
    if (WaitForSingleObject(drive.job.stopEvent.Get(), wait) != WAIT_OBJECT_0)
        return true;
    drive.job.result.code = JOB_STOPPED;
    return false;
}

bool AccessTokenLasts(const CDriveContext& drive)
{
    // The margin is added to the clock because accessTokenEnd is unsigned and starts at 0, where a
    // subtraction would wrap.
    return !drive.accessToken.empty() && GetTickCount64() + DRIVE_TOKEN_MARGIN_MS < drive.accessTokenEnd;
}

bool EnsureAccessToken(CDriveContext& drive)
{
    if (AccessTokenLasts(drive))
        return true;
    return RefreshAccessToken(drive);
}

bool CallDrive(CDriveContext& drive, const CDriveRequest& request, CDriveReply& reply)
{
    bool refreshed = false;
    int retries = 0;
    for (;;)
    {
        if (request.authorized && !EnsureAccessToken(drive))
            return false;
        if (!SendDriveRequest(drive, request, reply))
            return false;
        CDriveError error;
        ParseDriveError(reply.body, error);
        int kind = ClassifyDriveReply(reply.status, error.reason);
        if (kind == DRIVE_UNAUTHORIZED && request.authorized && !refreshed)
        {
            refreshed = true;
            // An empty token fails AccessTokenLasts, so the next pass refreshes it. This happens
            // once per call and uses up no retry; a second unauthorized answer goes to the caller.
            drive.accessToken.clear();
            continue;
        }
        if (kind != DRIVE_RETRY || retries == DRIVE_RETRIES)
            return true;
        if (!BackOff(drive, retries++))
            return false;
    }
}
