// How failures are met, for every service: the repeats of a request that the service asks
// to repeat later, the attempts of a file and the waits before each, and what each kind of
// failure calls for. The shell builds the policy at start-up from the stored scales and
// hands it to the job like the endpoints; the run reads the file's attempts from the job's.
#pragma once

#include <windows.h>

// What a failure calls for. Each service sorts its own replies into these.
enum
{
    FAILURE_REPEAT_REQUEST = 0, // the service asks for patience: wait the back-off, send it again
    FAILURE_RENEW_TOKEN = 1,    // the access token ran out: a fresh one, then the request again
    FAILURE_RETRY_FILE = 2,     // this attempt failed; the file is tried again after its wait
    FAILURE_END_RUN = 3,        // no other file would fare better (storage full, daily cap)
    FAILURE_ACCOUNT = 4,        // the password or the sign-in was refused: only the user can help
    FAILURE_GIVE_UP_FILE = 5,   // this file cannot succeed (it cannot be read): the next one starts
    FAILURE_UNREACHABLE = 6,    // no connection to the service: the run waits for it to come back
    FAILURE_SERVICE_LIMIT = 7,  // the service's rate limits outlasted a request's repeats: the run waits
};

// JOB_FATAL for the failures that end the run, JOB_GIVEN_UP for a file given up, JOB_WAIT
// for those the run waits out, JOB_ERROR for the others.
int JobCodeFor(int failure);

struct CJobResult;
// The result's code for the failure, and the failure kept with it.
void SetFailure(CJobResult& result, int failure);

// What the run does after a job that failed.
enum
{
    RUN_RETRY_FILE = 0, // wait FileWait(retry), then the same file again
    RUN_NEXT_FILE = 1,  // the file has failed for good; the next one starts
    RUN_END = 2,        // the run ends here
    RUN_WAIT = 3,       // the whole run waits OutageWait(waits), then the same file again
};

inline constexpr int FILE_RETRIES = 3;
// How long what a run read of the account (a folder's listing, the folders) is trusted for a
// decision before it is read again: another client may change the folders meanwhile. A
// listing of the service's own paging takes well under a second for a folder of a thousand
// documents, a small price every half minute.
inline constexpr ULONGLONG READ_LIFETIME_MS = 30000;
inline constexpr int REQUEST_REPEATS = 5;
inline constexpr DWORD REQUEST_BACKOFF_UNIT_MS = 1000;

struct CRetryPolicy
{
    int fileRetries = FILE_RETRIES;
    // The share, in percent, of the waits before a file's next attempt (2, 10 and 30 s) that
    // is kept ("RetryWaitPercent"; tests shorten them).
    DWORD fileWaitPercent = 100;
    int requestRepeats = REQUEST_REPEATS;
    // The repeats of a request wait 1, 2, 4, 8 and 16 units, plus up to one unit of jitter.
    DWORD backoffUnitMs = REQUEST_BACKOFF_UNIT_MS;
    ULONGLONG readLifetimeMs = READ_LIFETIME_MS;

    // The wait before retry 1, 2, 3, ... of a file; the last wait repeats after the third.
    DWORD FileWait(int retry) const;
    // The wait before repeat number repeat (0-based) of a request.
    DWORD RequestWait(int repeat) const;
    // The run's wait number waits (0-based) for a cause every file shares: 10 s, 30 s, 1 min,
    // 2 min, then every 5 min (scaled like the file waits).
    DWORD OutageWait(int waits) const;
    // After a failed job (code JOB_ERROR, JOB_FATAL or JOB_GIVEN_UP) whose file was tried
    // again retries times.
    int NextStep(int jobCode, int retries) const;
};

struct CServiceJob;
// Waits the policy's back-off before repeat number repeat (0-based), or leastMs when that is
// longer (a reply's Retry-After), on the job's stop event. False when stopped, the job's
// result then JOB_STOPPED.
bool WaitBeforeRepeat(CServiceJob& job, const CRetryPolicy& policy, int repeat, DWORD leastMs = 0);

// The stored scales: percent 0..100 of the file waits ("RetryWaitPercent") and of the
// request back-off ("DriveBackoffPercent"); larger values count as 100.
CRetryPolicy RetryPolicyFor(int fileRetries, DWORD fileWaitPercent, DWORD backoffPercent);
