// One request of a WebDAV server, and the rules every request shares: the account's
// credentials in Basic form on every request (over HTTPS, or plain HTTP to this computer
// only); 64 KiB pieces; no redirect followed, so the credentials only ever go to the server
// the user named; the shared back-off on the answers that ask for patience.
#pragma once

#include "protocol/request/retry_policy.h"
#include "protocol/request/service_job.h"
#include "protocol/webdav/dav_address.h"

#include <string>

inline constexpr DWORD DAV_PIECE_SIZE = 65536;

struct CDavContext
{
    CDavContext(CServiceJob& job, const CDavEndpoint& endpoint) : job(job), endpoint(endpoint) {}

    CServiceJob& job;
    CDavEndpoint endpoint;
    std::wstring authorization; // the header line (BasicAuthorization); empty: no credentials
    CRetryPolicy policy;        // the repeats of a request and their back-off
    DWORD pieceSize = DAV_PIECE_SIZE;
};

// "Authorization: Basic ...\n" of the UTF-8 "user:password" (RFC 7617).
std::wstring BasicAuthorization(const std::wstring& user, const std::wstring& password);
// The transport's options for a request of the endpoint (the download-and-compare's too).
CRequestOptions DavRequestOptions(const CDavContext& dav);

struct CDavRequest
{
    const wchar_t* verb = L"PROPFIND";
    std::wstring path;     // on the endpoint's host, with its query
    std::wstring headers;  // "Name: value\n" lines besides the authorization
    std::string body;      // the body unless filePath is set
    std::wstring filePath; // the body is the first fileLength bytes of this file
    long long fileLength = 0;
};

struct CDavReply
{
    DWORD status = 0;
    int kind = REQ_OK;
    std::string body;
};

// One exchange as it is. False when it could not be completed; the job's result then holds
// the reason ("Error opening file" or "Error reading file" for a body that failed).
bool SendDavRequest(CDavContext& dav, const CDavRequest& request, CDavReply& reply);
// The exchange under the shared rules: the answers that ask for patience repeated after the
// back-off. True with a reply for the caller to judge (after the repeats, the last one);
// false with the job's result set (stopped, unreachable, the body unreadable).
bool CallDav(CDavContext& dav, const CDavRequest& request, CDavReply& reply);

// What a failed reply calls for (FAILURE_ of the retry policy): a refused password needs the
// user; a full storage (507) ends the run; the server's passing troubles (5xx, 429) are
// repeated; anything else fails this attempt of the file.
int ClassifyDavReply(DWORD status);
// A reply that is not what the request wanted into the job's result: message the status's
// text, detail the server's own message where its error body carries one.
void DavFailureToResult(DWORD status, const std::string& body, CJobResult& result);
