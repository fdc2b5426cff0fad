#include "protocol/documents_list/login.h"

#include "protocol/documents_list/documents_service.h"
#include "protocol/documents_list/failures.h"
#include "protocol/documents_list/framing.h"
#include "protocol/documents_list/service_request.h"
#include "protocol/request/retry_policy.h"
#include "service_constants.h"
#include "util/text.h"

#include <sstream>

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

bool Login(CDocumentsContext& docs, const std::wstring& user, const std::wstring& password, std::wstring& authToken)
{
    std::string body = BuildLoginBody(user, password);
    // Unlike every other request, the login carries no Host, Authorization or GData-Version.
    std::wstring headers = HeaderLine(L"Content-Length", Int64ToText(static_cast<long long>(body.size())));
    headers += HeaderLine(L"Content-Type", L"application/x-www-form-urlencoded");
    std::stringbuf bodyStream(body, std::ios::in);

    CServiceReply reply;
    if (!SendServiceRequest(docs, docs.endpoints.accountHost, L"POST", LOGIN_PATH, headers, &bodyStream,
                            static_cast<long long>(body.size()), reply))
        return false;

    if (reply.status == 200)
    {
        std::wstring token;
        if (ReadReplyValue(reply.body, "Auth", token))
        {
            authToken = token;
            return true;
        }
        docs.job.result.message = FormatText(L"Error parsing server reply");
        SetFailure(docs.job.result, FAILURE_END_RUN);
        return false;
    }
    if (!ReadReplyValue(reply.body, "Error", docs.job.result.detail))
    {
        docs.job.result.message = HttpStatusText(reply.status);
        // A server error without the service's refusal passes: the next attempt logs in again.
        if (reply.status >= 500 && reply.status <= 599)
            return false;
    }
    SetFailure(docs.job.result, FAILURE_ACCOUNT);
    return false;
}
