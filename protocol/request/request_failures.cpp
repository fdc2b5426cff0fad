/*
 * Translates HTTP statuses, WinInet error codes and the failure kinds of a request into text for
 * the user. For a request that never completed, the job's code is set as well, and that code
 * decides whether the file is retried or the whole run waits.
 */
#include "protocol/request/request_failures.h"

#include "protocol/request/retry_policy.h"
#include "util/text.h"

namespace
{
// A connection that was established and then dropped (12030, 12031) is not counted here: it costs
// the file an attempt instead of making the run wait.
bool IsUnreachable(DWORD code)
{
    return code == ERROR_INTERNET_NAME_NOT_RESOLVED || code == ERROR_INTERNET_CANNOT_CONNECT ||
           code == ERROR_INTERNET_TIMEOUT;
}
} // namespace

std::wstring HttpStatusText(DWORD status)
{
    switch (status)
    {
    case 401:
        return FormatText(L"Access denied");
    case 403:
        return FormatText(L"Forbidden");
    case 415:
        return FormatText(L"Unsupported media type");
    default:
        return FormatText(L"HTTP %1", IntToText(static_cast<int>(status)));
    }
}

std::wstring TransportErrorText(DWORD code)
{
    switch (code)
    {
    case 12002:
        return FormatText(L"The request has timed out");
    case 12007:
        return FormatText(L"The server name could not be resolved");
    case 12029:
        return FormatText(L"The attempt to connect to the server failed");
    case 12030:
        return FormatText(L"The connection with the server has been terminated");
    case 12031:
        return FormatText(L"The connection with the server has been reset");
    case 12152:
        return FormatText(L"Invalid server response");
    case 12157:
        return FormatText(L"Internal error loading the SSL libraries");
    default:
        return FormatText(L"WinInet error %1", IntToText(static_cast<int>(code)));
    }
}

void RequestFailureToResult(int kind, CJobResult& result, const CHttpSession& session)
{
    switch (kind)
    {
    case REQ_STOPPED:
        result.code = JOB_STOPPED;
        break;
    case REQ_NETWORK_ERROR:
        // Neither the name nor a connection nor any answer at all: nothing another file
        // would fare better with until the service is reachable again.
        SetFailure(result, IsUnreachable(session.lastError) ? FAILURE_UNREACHABLE : FAILURE_RETRY_FILE);
        // SetFailure fills in only the code and the failure class, so the text has to be set
        // separately.
        result.message = TransportErrorText(session.lastError);
        break;
    case REQ_BODY_READ_ERROR:
        // Only the code is set from here on; the result's failure class keeps the value it had.
        result.code = JOB_ERROR;
        result.message = FormatText(L"Internal error reading request stream");
        break;
    case REQ_REPLY_WRITE_ERROR:
        result.code = JOB_ERROR;
        result.message = FormatText(L"Internal error writing request result stream");
        break;
    // A kind without a case of its own leaves the message as it was.
    default:
        result.code = JOB_ERROR;
        break;
    }
}
