/*
 * Gets an app password by way of the user's browser, and revokes one. StartLoginFlow fills a
 * CLoginFlow from the server's answer; the same flow is then passed to PollLoginFlow, again after
 * each LOGIN_PENDING, until it is granted or fails. The requests go through SendDavRequest and not
 * CallDav, so a 429 or 5xx is reported at once instead of being repeated after a back-off.
 */
#include "protocol/webdav/login_flow.h"

#include "protocol/request/json_reply.h"
#include "protocol/request/request_text.h"
#include "util/text.h"

namespace
{
// Both paths are appended directly to the root, which therefore has to end with a slash.
constexpr wchar_t LOGIN_FLOW_PATH[] = L"index.php/login/v2";
constexpr wchar_t APP_PASSWORD_PATH[] = L"ocs/v2.php/core/apppassword";

// Returns false so that a caller can set the message and leave in one statement.
bool Fail(CDavContext& dav, const std::wstring& message)
{
    dav.job.result.code = JOB_ERROR;
    dav.job.result.message = message;
    return false;
}

bool RootPath(CDavContext& dav, std::wstring& root)
{
    if (NextcloudRootPath(dav.endpoint, root))
        return true;
    return Fail(dav, FormatText(L"The address is not a Nextcloud server's (https://HOST/remote.php/dav/files/USER/)"));
}

// Letters, digits and the delimiters of an address; no blank, quote, angle bracket,
// backslash or control character, which a command line or a shell handler could take apart.
bool IsPlainAddressText(const std::wstring& text)
{
    return !text.empty() && text.find_first_not_of(L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                   L"0123456789-._~:/?#[]@!$&()*+,;=%") == std::wstring::npos;
}
} // namespace

bool ParseLoginFlow(const CDavEndpoint& endpoint, const std::string& body, CLoginFlow& flow)
{
    flow = CLoginFlow();
    nlohmann::json reply = ParseJson(body);
    // Points into reply, so reply must outlive it; null when the body is no object or has no
    // "poll".
    const nlohmann::json* poll = reply.is_object() && reply.contains("poll") ? &reply["poll"] : nullptr;
    std::wstring loginAddress = JsonText(reply, "login"), loginPath, pollPath;
    std::wstring token = poll != nullptr ? JsonText(*poll, "token") : std::wstring();
    // The order matters: a null poll gives an empty token, and that test ends the condition before
    // *poll is dereferenced.
    if (token.empty() || !OnDavServer(endpoint, JsonText(*poll, "endpoint"), pollPath) ||
        !IsPlainAddressText(loginAddress) || !OnDavServer(endpoint, loginAddress, loginPath))
        return false;
    flow = {DavAddressOf(endpoint, loginPath), pollPath, token};
    return true;
}

bool ParseLoginGrant(const std::string& body, std::wstring& loginName, std::wstring& appPassword)
{
    nlohmann::json answer = ParseJson(body);
    // Both outputs are overwritten even when the result is false, so they count only after true.
    loginName = JsonText(answer, "loginName");
    appPassword = JsonText(answer, "appPassword");
    return !loginName.empty() && !appPassword.empty();
}

bool StartLoginFlow(CDavContext& dav, CLoginFlow& flow)
{
    flow = CLoginFlow();
    std::wstring root;
    if (!RootPath(dav, root))
        return false;
    // The sending adds dav.authorization to every request, so the context must come with it empty
    // for a start without credentials.
    CDavRequest request;
    request.verb = L"POST";
    request.path = root + LOGIN_FLOW_PATH;
    CDavReply reply;
    if (!SendDavRequest(dav, request, reply))
        return false;
    if (reply.status != 200)
    {
        DavFailureToResult(reply.status, reply.body, dav.job.result);
        return false;
    }
    // ParseLoginFlow leaves the job's result alone; Fail supplies the message when the answer is
    // not usable.
    return ParseLoginFlow(dav.endpoint, reply.body, flow) || Fail(dav, FormatText(L"Invalid server response"));
}

int PollLoginFlow(CDavContext& dav, const CLoginFlow& flow, std::wstring& loginName, std::wstring& appPassword)
{
    CDavRequest request;
    request.verb = L"POST";
    request.path = flow.pollPath;
    request.headers = HeaderLine(L"Content-Type", L"application/x-www-form-urlencoded");
    AppendFormField(request.body, L"token", flow.token);
    CDavReply reply;
    if (!SendDavRequest(dav, request, reply))
        return LOGIN_FAILED;
    // Tested ahead of the other statuses, so that waiting for the user does not put a failure into
    // the job's result.
    if (reply.status == 404)
        return LOGIN_PENDING;
    if (reply.status != 200)
    {
        DavFailureToResult(reply.status, reply.body, dav.job.result);
        return LOGIN_FAILED;
    }
    if (!ParseLoginGrant(reply.body, loginName, appPassword))
    {
        Fail(dav, FormatText(L"Invalid server response"));
        return LOGIN_FAILED;
    }
    return LOGIN_GRANTED;
}

bool DeleteAppPassword(CDavContext& dav)
{
    std::wstring root;
    if (!RootPath(dav, root))
        return false;
    CDavRequest request;
    request.verb = L"DELETE";
    request.path = root + APP_PASSWORD_PATH;
    // Nextcloud's OCS interface expects this header on requests from API clients.
    request.headers = HeaderLine(L"OCS-APIREQUEST", L"true");
    CDavReply reply;
    if (!SendDavRequest(dav, request, reply))
        return false;
    if (reply.status == 200)
        return true;
    DavFailureToResult(reply.status, reply.body, dav.job.result);
    return false;
}
