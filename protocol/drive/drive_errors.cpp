#include "protocol/drive/drive_errors.h"

#include "protocol/drive/drive_json.h"
#include "protocol/request/request_failures.h"
#include "util/text.h"

namespace
{
// Reasons named by the service's documentation ("Resolve errors"). The daily upload cap has
// no reason of its own there; public reports show it as the user rate limit, which the run
// waits out, and some as "uploadLimitExceeded" (an assumption).
bool IsRateLimitReason(const std::wstring& reason)
{
    return reason == L"userRateLimitExceeded" || reason == L"rateLimitExceeded";
}

bool EndsTheRun(const std::wstring& reason)
{
    return reason == L"storageQuotaExceeded" || reason == L"dailyLimitExceeded" || reason == L"uploadLimitExceeded";
}

bool IsRateLimit(DWORD status, const std::wstring& reason)
{
    return status == 429 || (status == 403 && IsRateLimitReason(reason));
}
} // namespace

bool ParseDriveError(const std::string& body, CDriveError& error)
{
    error = {};
    nlohmann::json reply = ParseJson(body);
    if (!reply.is_object() || !reply.contains("error"))
        return false;
    const nlohmann::json& value = reply["error"];
    // A string is the token endpoint's form, whose description stands beside "error" and not
    // inside it.
    if (value.is_string())
    {
        error.reason = JsonText(reply, "error");
        error.message = JsonText(reply, "error_description");
        return true;
    }
    if (!value.is_object())
        return false;
    error.message = JsonText(value, "message");
    auto errors = value.find("errors");
    // Only the first entry's reason is used. Without one the reason stays empty, and the status
    // decides.
    if (errors != value.end() && errors->is_array() && !errors->empty())
        error.reason = JsonText(errors->front(), "reason");
    return true;
}

int ClassifyDriveReply(DWORD status, const std::wstring& reason)
{
    if (reason == L"invalid_grant" || reason == L"invalid_client")
        return FAILURE_ACCOUNT;
    if (EndsTheRun(reason))
        return FAILURE_END_RUN;
    if (status == 401)
        return FAILURE_RENEW_TOKEN;
    if (status == 429 || (status >= 500 && status <= 599) || (status == 403 && IsRateLimitReason(reason)))
        return FAILURE_REPEAT_REQUEST;
    return FAILURE_RETRY_FILE;
}

void DriveFailureToResult(DWORD status, const std::string& body, CJobResult& result, DWORD retryAfterMs)
{
    CDriveError error;
    ParseDriveError(body, error);
    int failure = ClassifyDriveReply(status, error.reason);
    // An answer that asks for patience reaches the result once the request's repeats could
    // not wait it out: a limit, or a wait the service names, that every file would meet.
    if (failure == FAILURE_REPEAT_REQUEST && (IsRateLimit(status, error.reason) || retryAfterMs > 0))
        failure = FAILURE_SERVICE_LIMIT;
    SetFailure(result, failure);
    result.waitMs = failure == FAILURE_SERVICE_LIMIT ? retryAfterMs : 0;
    result.message = error.reason.empty() ? HttpStatusText(status) : error.reason;
    result.detail = error.message;
    if (error.reason == L"invalid_grant")
    {
        // The stored sign-in was revoked or expired: only a new sign-in helps.
        result.message = FormatText(L"Sign in again in Settings");
        result.detail.clear();
    }
    else if (error.reason == L"invalid_client")
    {
        // The client was deleted, or its secret reset, in the cloud console.
        result.message = FormatText(DRIVE_CLIENT_REFUSED_TEXT);
        result.detail.clear();
    }
}
