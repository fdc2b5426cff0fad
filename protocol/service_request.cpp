/*
 * Sends one request through the job's session, collects the reply in memory and records in the job
 * what went wrong. An HTTP error status still counts as sent, so callers must check reply.status
 * themselves.
 */
#include "protocol/service_request.h"

#include "protocol/failures.h"
#include "util/paths.h"

#include <sstream>

bool SendServiceRequest(CServiceJob& job, const std::wstring& host, const wchar_t* verb, const std::wstring& path,
                        const std::wstring& headers, std::streambuf* body, long long bodyLength, CServiceReply& reply)
{
    std::stringbuf collected;
    DWORD error = 0;
    bool sent = SendRequest(host, reply.status, job.session, reply.kind, error, WriteReplyToStream, &collected, verb,
                            path, headers.c_str(), body, bodyLength, job.stopEvent.Get());
    reply.body = collected.str();
    if (!sent)
        RequestFailureToResult(reply.kind, job.result, job.session);
    else
        NoteTokenRefusal(job, host, reply.status);
    return sent;
}

void NoteTokenRefusal(CServiceJob& job, const std::wstring& host, DWORD status)
{
    // A 401 from the account host refuses a login, not a token. The flag is only set here, never
    // reset.
    if (status == 401 && EqualsNoCase(host, job.endpoints.docsHost))
        job.tokenRefused = true;
}
