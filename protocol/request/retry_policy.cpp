/*
 * Sorts failures into job codes, turns job codes into the run's next step, and computes the scaled
 * waits in between. A failure passes through SetFailure into the job's result, and NextStep later
 * reads only the code.
 */
#include "protocol/request/retry_policy.h"

#include "protocol/request/service_job.h"
#include "util/random.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
constexpr DWORD FILE_WAITS[] = {2000, 10000, 30000};
constexpr DWORD OUTAGE_WAITS[] = {10000, 30000, 60000, 120000, 300000};

DWORD Jitter(DWORD unit)
{
    std::string bytes;
    // A unit of 0 would divide by zero below; without random bytes the wait simply goes without
    // jitter.
    if (unit == 0 || !RandomBytes(4, bytes))
        return 0;
    DWORD value = 0;
    memcpy(&value, bytes.data(), sizeof(value));
    return value % unit;
}
} // namespace

int JobCodeFor(int failure)
{
    if (failure == FAILURE_GIVE_UP_FILE)
        return JOB_GIVEN_UP;
    if (failure == FAILURE_UNREACHABLE || failure == FAILURE_SERVICE_LIMIT)
        return JOB_WAIT;
    return failure == FAILURE_END_RUN || failure == FAILURE_ACCOUNT ? JOB_FATAL : JOB_ERROR;
}

DWORD CRetryPolicy::FileWait(int retry) const
{
    int index = std::clamp(retry, 1, static_cast<int>(std::size(FILE_WAITS))) - 1;
    // Dividing first is exact, as each wait is a multiple of 100: 10000 at 50 percent gives 5000.
    return FILE_WAITS[index] / 100 * fileWaitPercent;
}

void SetFailure(CJobResult& result, int failure)
{
    result.code = JobCodeFor(failure);
    result.failure = failure;
}

DWORD CRetryPolicy::OutageWait(int waits) const
{
    int index = std::clamp(waits, 0, static_cast<int>(std::size(OUTAGE_WAITS)) - 1);
    return OUTAGE_WAITS[index] / 100 * fileWaitPercent;
}

DWORD CRetryPolicy::RequestWait(int repeat) const
{
    // With a unit of 1000, repeat 3 waits 8000 ms plus 0 to 999. The shift is not clamped, so
    // repeat must stay small.
    return (backoffUnitMs << repeat) + Jitter(backoffUnitMs);
}

int CRetryPolicy::NextStep(int jobCode, int retries) const
{
    if (jobCode == JOB_FATAL)
        return RUN_END;
    if (jobCode == JOB_WAIT)
        return RUN_WAIT;
    // With fileRetries at 3, retries 0 to 2 try the file again and 3 moves on, as do JOB_GIVEN_UP
    // and JOB_STOPPED.
    return jobCode == JOB_ERROR && retries < fileRetries ? RUN_RETRY_FILE : RUN_NEXT_FILE;
}

bool WaitBeforeRepeat(CServiceJob& job, const CRetryPolicy& policy, int repeat, DWORD leastMs)
{
    // Running into the timeout is the normal outcome; only a set stop event ends the wait early.
    if (WaitForSingleObject(job.stopEvent.Get(), std::max(policy.RequestWait(repeat), leastMs)) != WAIT_OBJECT_0)
        return true;
    job.result.code = JOB_STOPPED;
    return false;
}

CRetryPolicy RetryPolicyFor(int fileRetries, DWORD fileWaitPercent, DWORD backoffPercent)
{
    CRetryPolicy policy;
    policy.fileRetries = fileRetries;
    policy.fileWaitPercent = std::min<DWORD>(fileWaitPercent, 100);
    policy.backoffUnitMs = REQUEST_BACKOFF_UNIT_MS / 100 * std::min<DWORD>(backoffPercent, 100);
    return policy;
}
