// One request of the Drive service, and the rules every request shares: the access token,
// refreshed before it runs out and once more when the service calls it expired; the
// back-off on the answers that ask for patience, as long as their Retry-After asks when
// it asks longer; 64 KiB pieces; no redirect following.
#pragma once

#include "protocol/drive/drive_endpoints.h"
#include "protocol/request/retry_policy.h"
#include "protocol/request/service_job.h"

#include <string>

inline constexpr DWORD DRIVE_PIECE_SIZE = 65536;
// An access token this close to its end is refreshed before a request, not after a refusal.
inline constexpr ULONGLONG DRIVE_TOKEN_MARGIN_MS = 60000;
// A Retry-After up to this long is waited out inside the request's back-off; a longer one
// ends the request at once, and the run waits it out as a whole.
inline constexpr DWORD DRIVE_RETRY_AFTER_LIMIT_MS = 60000;

struct CDriveCredentials
{
    std::wstring clientId;
    std::wstring clientSecret; // a desktop client's secret is not confidential
    std::wstring refreshToken;
};

// The account a request works for: the refresh token and its client, and the access token
// made from it with its end. The access token goes from job to job, as the login token does,
// so that the jobs of a run share one until it runs out.
struct CDriveSignIn
{
    CDriveCredentials credentials;
    std::wstring accessToken;
    ULONGLONG accessTokenEnd = 0; // GetTickCount64 time
    // The refresh token the sign-in came with, once the token endpoint has replaced it by the
    // one in credentials (RFC 6749, section 6: the client must store the new one); empty
    // while it has not.
    std::wstring replacedRefreshToken;
    // The token endpoint refused the refresh token for good (invalid_grant): the sign-in has
    // expired, and only a new one helps.
    bool expired = false;
};

struct CDriveContext
{
    CDriveContext(CServiceJob& job, CDriveSignIn& signIn) : job(job), signIn(signIn) {}

    CServiceJob& job;
    CDriveSignIn& signIn; // a fresh access token is written into it
    CDriveEndpoints endpoints;
    CRetryPolicy policy;                // the repeats of a request and their back-off
    DWORD pieceSize = DRIVE_PIECE_SIZE; // of bodies and replies; the benchmark compares others
};

struct CDriveRequest
{
    const wchar_t* verb = L"GET";
    std::wstring host;
    std::wstring path;     // object name with its query
    std::wstring headers;  // "Name: value\n" lines besides the authorization
    std::string body;      // the body unless filePath is set
    std::wstring filePath; // the body is fileLength bytes of this file from fileOffset on
    long long fileOffset = 0;
    long long fileLength = 0;
    // The body carries the file's bytes from this offset on (-1: none of them): while it is
    // sent, its count past the offset is the file's progress.
    long long fileFrom = -1;
    bool authorized = true; // carries the access token (all but the token endpoint's)
};

struct CDriveReply
{
    DWORD status = 0;
    int kind = REQ_OK;
    std::string body;
    std::wstring location;
    bool hasRange = false;
    std::wstring range;
    DWORD retryAfterMs = 0; // the reply's Retry-After, 0 without one
};

// One exchange as it is. False when it could not be completed; the job's result then holds
// the reason ("Error reading file" for a body that could not be read).
bool SendDriveRequest(CDriveContext& drive, const CDriveRequest& request, CDriveReply& reply);
// The exchange under the shared rules. True with a reply for the caller to judge (after
// the repeats, the last refusal); false with the job's result set (stopped, unreachable,
// no access token).
bool CallDrive(CDriveContext& drive, const CDriveRequest& request, CDriveReply& reply);
// Waits the policy's back-off before repeat number retry (0-based), or the reply's
// Retry-After when that is longer, on the job's stop event. False when stopped, the result
// then JOB_STOPPED.
bool BackOff(CDriveContext& drive, int retry, const CDriveReply& reply);
// Whether the reply asks for a wait longer than a request's back-off takes on.
bool AsksForALongWait(const CDriveReply& reply);
// A reply the client cannot read: the job fails with "Invalid server response". Returns false.
bool UnreadableReply(CDriveContext& drive);
// The reply's refusal into the job's result (DriveFailureToResult with its Retry-After).
void ReplyFailureToResult(CDriveContext& drive, const CDriveReply& reply);
// Whether the cached access token lasts beyond the margin.
bool AccessTokenLasts(const CDriveSignIn& signIn);
// A fresh access token unless the cached one lasts.
bool EnsureAccessToken(CDriveContext& drive);

// Lines for JSON and form bodies.
std::wstring JsonContentHeaders();
