// What every request of every service needs from the upload job: its transport, its stop
// event, the record its outcome goes into and the counts its progress is read from.
#pragma once

#include "protocol/request/retry_policy.h"
#include "transport/http_session.h"
#include "util/scoped.h"

#include <string>

enum
{
    JOB_ERROR = 0,   // failed; the file may be retried
    JOB_FATAL = 1,   // failed; the file is not retried
    JOB_DONE = 2,    // uploaded, or an identical server copy was found
    JOB_STOPPED = 3, // a request was ended by the stop event
    JOB_GIVEN_UP = 4, // failed; this file is not retried, the run goes on with the next
    // Failed for a cause every file shares (the service cannot be reached, its limits): the
    // run waits as a whole, then tries the same file again without counting an attempt.
    JOB_WAIT = 5,
};

struct CJobResult
{
    int code = JOB_ERROR;
    std::wstring message; // the system's own text for a failure
    std::wstring detail;  // the service's own reason, shown in preference to message
    // The class of the failure (FAILURE_ of the retry policy) where it was sorted; with
    // JOB_WAIT, the least wait the service asked for (its Retry-After), 0 for none.
    int failure = FAILURE_RETRY_FILE;
    DWORD waitMs = 0;
};

struct CServiceJob
{
    CServiceJob() : stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    CHttpSession session;
    CHandle stopEvent; // manual reset; set to stop the job
    CJobResult result;
    long long totalBytes = 0; // size of the file being uploaded, under session.lock
    // The bytes of an upload in pieces that the service confirmed before the request in
    // flight (whose own count is the session's bytesSent), under session.lock.
    long long bytesConfirmed = 0;
    // Whether the request in flight carries the file's bytes, so that the session's count
    // is the file's progress (not a token refresh's or the metadata's), under session.lock;
    // and how many bytes of its body come before the file's own (a one-request upload's
    // metadata part).
    bool fileInFlight = false;
    long long inFlightHead = 0;
    // A reply said that the token the job carries is no longer good: the next attempt
    // obtains a fresh one.
    bool tokenRefused = false;
};
