// How the Drive service's answers are judged: the JSON error body, which failures pass by
// waiting, which end the run, and the text the user reads.
#pragma once

#include "protocol/request/retry_policy.h"
#include "protocol/request/service_job.h"

#include <windows.h>

#include <string>

// What a refused client (deleted, or its secret reset, in the cloud console) reads.
inline constexpr wchar_t DRIVE_CLIENT_REFUSED_TEXT[] =
    L"The service refused the client ID or secret. Enter your desktop client's current ones in Settings (sign out "
    L"first if you are signed in)";

struct CDriveError
{
    std::wstring reason;  // "userRateLimitExceeded", "invalid_grant", ...
    std::wstring message; // the service's own text
};

// The API's body {"error": {"code", "message", "errors": [{"reason", ...}]}} or the token
// endpoint's {"error": "invalid_grant", "error_description": ...}. False, both empty, for any
// other reply.
bool ParseDriveError(const std::string& body, CDriveError& error);
// What the reply calls for (FAILURE_ of the retry policy): the rate limits and the service's
// passing troubles are repeated, an expired access token renewed, a full storage or the
// project's daily limit ends the run, a sign-in that is gone or a refused client needs the
// user.
int ClassifyDriveReply(DWORD status, const std::wstring& reason);
// A reply that is not what the request wanted into the job's result: message the reason
// (or the status text without one), detail the service's message; JOB_FATAL for the
// failures that end the run, where an invalid_grant reads "Sign in again in Settings" and
// an invalid_client says that the client was refused. A rate limit, or a reply with a
// Retry-After (retryAfterMs), that asks for patience is JOB_WAIT (FAILURE_SERVICE_LIMIT,
// waitMs the Retry-After): the request's repeats are behind it.
void DriveFailureToResult(DWORD status, const std::string& body, CJobResult& result, DWORD retryAfterMs = 0);
