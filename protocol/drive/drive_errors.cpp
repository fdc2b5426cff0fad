#include "protocol/drive/drive_errors.h"

#include "protocol/drive/drive_json.h"
#include "protocol/request/request_failures.h"
#include "util/text.h"

namespace
{
// Reasons named by the service's documentation ("Resolve errors") and, for the daily upload
// cap, by public reports only (an assumption).
bool IsRateLimit(const std::wstring& reason)
{
    return reason == L"userRateLimitExceeded" || reason == L"rateLimitExceeded";
}

bool EndsTheRun(const std::wstring& reason)
{
    return reason == L"storageQuotaExceeded" || reason == L"uploadLimitExceeded";
}
} // namespace

bool ParseDriveError(const std::string& body, CDriveError& error)
{
    error = {};
    nlohmann::json reply = ParseJson(body);
    if (!reply.is_object() || !reply.contains("error"))
        return false;
    const nlohmann::json& value = reply["error"];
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
    if (errors != value.end() && errors->is_array() && !errors->empty())
        error.reason = JsonText(errors->front(), "reason");
    return true;
}

int ClassifyDriveReply(DWORD status, const std::wstring& reason)
{
    if (reason == L"invalid_grant")
        return FAILURE_ACCOUNT;
    if (EndsTheRun(reason))
        return FAILURE_END_RUN;
    if (status == 401)
        return FAILURE_RENEW_TOKEN;
    if (status == 429 || (status >= 500 && status <= 599) || (status == 403 && IsRateLimit(reason)))
        return FAILURE_REPEAT_REQUEST;
    return FAILURE_RETRY_FILE;
}

void DriveFailureToResult(DWORD status, const std::string& body, CJobResult& result)
{
    CDriveError error;
    ParseDriveError(body, error);
    SetFailure(result, ClassifyDriveReply(status, error.reason));
    if (error.reason == L"invalid_grant")
    {
        // The stored sign-in was revoked or expired: only a new sign-in helps.
        result.message = FormatText(L"Sign in again in Settings");
        result.detail.clear();
        return;
    }
    result.message = error.reason.empty() ? HttpStatusText(status) : error.reason;
    result.detail = error.message;
}
