#include "protocol/drive/drive_request.h"

#include "protocol/drive/authorization.h"
#include "protocol/drive/drive_errors.h"
#include "protocol/request/request_failures.h"
#include "protocol/request/request_text.h"
#include "util/file_range.h"
#include "util/text.h"

#include <wininet.h>

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

namespace
{
// A Retry-After of delta-seconds or of an HTTP date (RFC 9110, section 10.2.3; the date read
// by the platform); 0 for none, for a date gone by, and for anything else.
DWORD RetryAfterMs(bool present, const std::wstring& value)
{
    if (!present || value.empty())
        return 0;
    std::string text = ToUtf8(value);
    unsigned long long seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error == std::errc() && end == text.data() + text.size())
        return static_cast<DWORD>(std::min<unsigned long long>(seconds, MAXDWORD / 1000) * 1000);
    SYSTEMTIME at = {};
    FILETIME atFile = {}, now = {};
    if (!InternetTimeToSystemTimeW(value.c_str(), &at, 0) || !SystemTimeToFileTime(&at, &atFile))
        return 0;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER later = {{atFile.dwLowDateTime, atFile.dwHighDateTime}};
    ULARGE_INTEGER current = {{now.dwLowDateTime, now.dwHighDateTime}};
    if (later.QuadPart <= current.QuadPart)
        return 0;
    return static_cast<DWORD>(std::min<ULONGLONG>((later.QuadPart - current.QuadPart) / 10000, MAXDWORD));
}
} // namespace

std::wstring JsonContentHeaders()
{
    return HeaderLine(L"Content-Type", L"application/json; charset=UTF-8");
}

namespace
{
// Whether the exchange about to go out carries the file's bytes, and from which offset of its
// body; -1 once it is over.
void MarkFileBody(CServiceJob& job, long long fileFrom)
{
    CLock lock(job.session.lock);
    job.fileInFlight = fileFrom >= 0;
    job.inFlightHead = fileFrom >= 0 ? fileFrom : 0;
}
} // namespace

bool SendDriveRequest(CDriveContext& drive, const CDriveRequest& request, CDriveReply& reply)
{
    reply = {};
    std::wstring headers = request.headers;
    if (request.authorized)
        headers += HeaderLine(L"Authorization", L"Bearer " + drive.signIn.accessToken);

    std::stringbuf memory(request.body);
    CFileRange file;
    std::streambuf* body = &memory;
    long long length = static_cast<long long>(request.body.size());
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

    std::vector<CReplyHeader> replyHeaders = {{L"Location"}, {L"Range"}, {L"Retry-After"}};
    CRequestOptions options;
    options.pieceSize = drive.pieceSize;
    // A resumable upload's "308 Resume Incomplete" is an answer, not a redirect.
    options.followRedirects = false;
    options.replyHeaders = &replyHeaders;

    std::stringbuf collected;
    DWORD error = 0;
    MarkFileBody(drive.job, request.fileFrom);
    bool sent = SendRequest(request.host, reply.status, drive.job.session, reply.kind, error, WriteReplyToStream,
                            &collected, request.verb, request.path, headers.c_str(), length > 0 ? body : nullptr,
                            length, drive.job.stopEvent.Get(), options);
    MarkFileBody(drive.job, -1);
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
    reply.retryAfterMs = RetryAfterMs(replyHeaders[2].present, replyHeaders[2].value);
    if (!sent)
    {
        RequestFailureToResult(reply.kind, drive.job.result, drive.job.session);
        if (reply.kind == REQ_BODY_READ_ERROR)
            drive.job.result.message = FormatText(L"Error reading file");
    }
    return sent;
}

bool BackOff(CDriveContext& drive, int retry, const CDriveReply& reply)
{
    return WaitBeforeRepeat(drive.job, drive.policy, retry, reply.retryAfterMs);
}

bool AsksForALongWait(const CDriveReply& reply)
{
    return reply.retryAfterMs > DRIVE_RETRY_AFTER_LIMIT_MS;
}

void ReplyFailureToResult(CDriveContext& drive, const CDriveReply& reply)
{
    DriveFailureToResult(reply.status, reply.body, drive.job.result, reply.retryAfterMs);
}

bool AccessTokenLasts(const CDriveSignIn& signIn)
{
    return !signIn.accessToken.empty() && GetTickCount64() + DRIVE_TOKEN_MARGIN_MS < signIn.accessTokenEnd;
}

bool EnsureAccessToken(CDriveContext& drive)
{
    if (AccessTokenLasts(drive.signIn))
        return true;
    return RefreshAccessToken(drive);
}

bool UnreadableReply(CDriveContext& drive)
{
    drive.job.result.code = JOB_ERROR;
    drive.job.result.message = FormatText(L"Invalid server response");
    return false;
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
        int failure = ClassifyDriveReply(reply.status, error.reason);
        if (failure == FAILURE_RENEW_TOKEN && request.authorized && !refreshed)
        {
            refreshed = true;
            drive.signIn.accessToken.clear();
            continue;
        }
        if (failure != FAILURE_REPEAT_REQUEST || retries == drive.policy.requestRepeats || AsksForALongWait(reply))
            return true;
        if (!BackOff(drive, retries++, reply))
            return false;
    }
}
