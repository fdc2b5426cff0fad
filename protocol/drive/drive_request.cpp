#include "protocol/drive/drive_request.h"

#include "protocol/drive/authorization.h"
#include "protocol/drive/drive_errors.h"
#include "protocol/request/request_failures.h"
#include "protocol/request/request_text.h"
#include "util/file_range.h"
#include "util/text.h"

#include <sstream>
#include <vector>

std::wstring JsonContentHeaders()
{
    return HeaderLine(L"Content-Type", L"application/json; charset=UTF-8");
}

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
        if (reply.kind == REQ_BODY_READ_ERROR)
            drive.job.result.message = FormatText(L"Error reading file");
    }
    return sent;
}

bool BackOff(CDriveContext& drive, int retry)
{
    return WaitBeforeRepeat(drive.job, drive.policy, retry);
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
        if (failure != FAILURE_REPEAT_REQUEST || retries == drive.policy.requestRepeats)
            return true;
        if (!BackOff(drive, retries++))
            return false;
    }
}
