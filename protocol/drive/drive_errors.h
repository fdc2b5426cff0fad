// How the Drive service's answers are judged: the JSON error body, which failures pass by
// waiting, which end the run, and the text the user reads.
#pragma once

#include "protocol/service_job.h"

#include <windows.h>

#include <string>

enum
{
    DRIVE_FAILED = 0,       // this request failed; the file may be retried later
    DRIVE_RETRY = 1,        // the service asks to slow down or is briefly unwell: wait, then repeat
    DRIVE_UNAUTHORIZED = 2, // the access token ran out: refresh it, then repeat
    DRIVE_END_RUN = 3,      // no other file would fare better (storage full, daily cap, sign-in gone)
};

struct CDriveError
{
    std::wstring reason;  // "userRateLimitExceeded", "invalid_grant", ...
    std::wstring message; // the service's own text
};

// The API's body {"error": {"code", "message", "errors": [{"reason", ...}]}} or the token
// endpoint's {"error": "invalid_grant", "error_description": ...}. False, both empty, for any
// other reply.
bool ParseDriveError(const std::string& body, CDriveError& error);
int ClassifyDriveReply(DWORD status, const std::wstring& reason);
// A reply that is not what the request wanted into the job's result: message the reason
// (or the status text without one), detail the service's message; JOB_FATAL for the
// failures that end the run, where an invalid_grant reads "Sign in again in Settings".
void DriveFailureToResult(DWORD status, const std::string& body, CJobResult& result);
