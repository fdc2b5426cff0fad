/*
 * Posts the login form to the account host and sorts the outcome by whether another attempt may
 * help. BuildLoginBody encodes the form, SendServiceRequest sends it and records transport
 * failures, and Login then searches the reply for the token or the refusal.
 */
#include "protocol/login.h"

#include "protocol/documents_service.h"
#include "protocol/failures.h"
#include "protocol/framing.h"
#include "protocol/service_request.h"
#include "service_constants.h"
#include "util/text.h"

#include <sstream>

// Each value is URL-encoded, so an "&" or "=" in the password cannot split its field.
std::string BuildLoginBody(const std::wstring& user, const std::wstring& password)
{
    std::string body;
    AppendFormField(body, L"accountType", L"HOSTED_OR_GOOGLE");
    AppendFormField(body, L"service", L"writely");
    AppendFormField(body, L"Email", user);
    AppendFormField(body, L"Passwd", password);
    AppendFormField(body, L"source", SERVICE_USER_AGENT);
    return body;
}

bool Login(CServiceJob& job, const std::wstring& user, const std::wstring& password, std::wstring& authToken)
{
    std::string body = BuildLoginBody(user, password);
    // Unlike every other request, the login carries no Host, Authorization or GData-Version.
    std::wstring headers = HeaderLine(L"Content-Length", Int64ToText(static_cast<long long>(body.size())));
    headers += HeaderLine(L"Content-Type", L"application/x-www-form-urlencoded");
    std::stringbuf bodyStream(body, std::ios::in);

    CServiceReply reply;
    if (!SendServiceRequest(job, job.endpoints.accountHost, L"POST", LOGIN_PATH, headers, &bodyStream,
                            static_cast<long long>(body.size()), reply))
        return false;

    if (reply.status == 200)
    {
        std::wstring token;
        if (ReadReplyValue(reply.body, "Auth", token))
        {
            // Written only on success; after a failure the caller's authToken is unchanged.
            authToken = token;
            return true;
        }
        job.result.message = FormatText(L"Error parsing server reply");
    }
    else if (!ReadReplyValue(reply.body, "Error", job.result.detail))
    {
        job.result.message = HttpStatusText(reply.status);
        // A server error without the service's refusal passes: the next attempt logs in again.
        if (reply.status >= 500 && reply.status <= 599)
            return false;
    }
    // Reached by a 200 without a token, by an "Error" line under any other status, even 503, and
    // by a non-5xx status without one. A 503 without the line returned above with result.code
    // untouched.
    job.result.code = JOB_FATAL;
    return false;
}
