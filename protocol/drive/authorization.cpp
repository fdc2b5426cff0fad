#include "protocol/drive/authorization.h"

#include "protocol/drive/drive_errors.h"
#include "protocol/drive/drive_json.h"
#include "protocol/request/request_text.h"
#include "util/text.h"

namespace
{
std::wstring ReplyReason(const CDriveReply& reply)
{
    CDriveError error;
    ParseDriveError(reply.body, error);
    return error.reason;
}

std::wstring FormHeaders()
{
    return HeaderLine(L"Content-Type", L"application/x-www-form-urlencoded");
}

// Posts a form to the token endpoint; a reply other than 200 becomes the job's result.
bool PostToTokenHost(CDriveContext& drive, const wchar_t* path, const std::string& form, CDriveReply& reply)
{
    CDriveRequest request;
    request.verb = L"POST";
    request.host = drive.endpoints.tokenHost;
    request.path = path;
    request.headers = FormHeaders();
    request.body = form;
    request.authorized = false;
    if (!CallDrive(drive, request, reply))
        return false;
    if (reply.status == 200)
        return true;
    ReplyFailureToResult(drive, reply);
    // What the token endpoint refuses (not merely postpones), no later file would get either.
    if (ClassifyDriveReply(reply.status, ReplyReason(reply)) != FAILURE_REPEAT_REQUEST)
        drive.job.result.code = JOB_FATAL;
    return false;
}

bool TakeTokens(CDriveContext& drive, const CDriveReply& reply)
{
    std::wstring accessToken, refreshToken;
    long long expiresIn = 0;
    if (!ParseTokenReply(reply.body, accessToken, expiresIn, refreshToken))
    {
        drive.job.result.code = JOB_FATAL;
        drive.job.result.message = FormatText(L"Invalid server response");
        return false;
    }
    drive.signIn.accessToken = accessToken;
    // Without a lifetime the token is used until the service calls it expired.
    drive.signIn.accessTokenEnd = GetTickCount64() + (expiresIn > 0 ? expiresIn * 1000ULL : DRIVE_TOKEN_MARGIN_MS * 2);
    CDriveSignIn& signIn = drive.signIn;
    if (!refreshToken.empty() && refreshToken != signIn.credentials.refreshToken)
    {
        // A token rotated once more replaces only the credentials: the stored one is the first.
        if (signIn.replacedRefreshToken.empty())
            signIn.replacedRefreshToken = signIn.credentials.refreshToken;
        signIn.credentials.refreshToken = refreshToken;
    }
    return true;
}
} // namespace

// The challenge sent here must belong to the verifier later given to CodeExchangeBody, and
// redirectUri must be the same in both, or the service refuses the code. The state comes back with
// the redirect, so that the answer can be matched to this sign-in.
std::wstring SignInUrl(const CDriveEndpoints& endpoints, const std::wstring& clientId, const std::wstring& redirectUri,
                       const CSignInSecrets& secrets)
{
    std::string query;
    AppendFormField(query, L"response_type", L"code");
    AppendFormField(query, L"client_id", clientId);
    AppendFormField(query, L"redirect_uri", redirectUri);
    AppendFormField(query, L"scope", DRIVE_SCOPE);
    AppendFormField(query, L"state", FromUtf8(secrets.state));
    AppendFormField(query, L"code_challenge", FromUtf8(secrets.challenge));
    AppendFormField(query, L"code_challenge_method", L"S256");
    return L"https://" + endpoints.signInHost + L"/" + SIGN_IN_PATH + L"?" + FromUtf8(query);
}

std::string CodeExchangeBody(const CDriveCredentials& credentials, const std::wstring& code,
                             const std::string& verifier, const std::wstring& redirectUri)
{
    std::string form;
    AppendFormField(form, L"grant_type", L"authorization_code");
    AppendFormField(form, L"code", code);
    AppendFormField(form, L"code_verifier", FromUtf8(verifier));
    AppendFormField(form, L"client_id", credentials.clientId);
    AppendFormField(form, L"client_secret", credentials.clientSecret);
    AppendFormField(form, L"redirect_uri", redirectUri);
    return form;
}

std::string RefreshBody(const CDriveCredentials& credentials)
{
    std::string form;
    AppendFormField(form, L"grant_type", L"refresh_token");
    AppendFormField(form, L"refresh_token", credentials.refreshToken);
    AppendFormField(form, L"client_id", credentials.clientId);
    AppendFormField(form, L"client_secret", credentials.clientSecret);
    return form;
}

bool ParseTokenReply(const std::string& body, std::wstring& accessToken, long long& expiresInSeconds,
                     std::wstring& refreshToken)
{
    nlohmann::json reply = ParseJson(body);
    accessToken = JsonText(reply, "access_token");
    expiresInSeconds = JsonInteger(reply, "expires_in");
    refreshToken = JsonText(reply, "refresh_token");
    // The access token alone decides; a missing lifetime or refresh token is left for the callers
    // to judge.
    return !accessToken.empty();
}

bool ExchangeCode(CDriveContext& drive, const std::wstring& code, const std::string& verifier,
                  const std::wstring& redirectUri)
{
    drive.signIn.credentials.refreshToken.clear();
    CDriveReply reply;
    if (!PostToTokenHost(drive, TOKEN_PATH, CodeExchangeBody(drive.signIn.credentials, code, verifier, redirectUri),
                         reply))
        return false;
    if (!TakeTokens(drive, reply))
        return false;
    if (!drive.signIn.credentials.refreshToken.empty())
        return true;
    // A desktop client is given a refresh token with the first exchange (an assumption from
    // the identity documentation's desktop flow, which asks for no "access_type"); without
    // one every later run would need the browser again.
    drive.job.result.code = JOB_FATAL;
    drive.job.result.message = FormatText(L"Invalid server response");
    return false;
}

bool RefreshAccessToken(CDriveContext& drive)
{
    drive.signIn.accessToken.clear();
    if (drive.signIn.credentials.refreshToken.empty())
    {
        drive.job.result.code = JOB_FATAL;
        drive.job.result.message = FormatText(L"Sign in again in Settings");
        return false;
    }
    CDriveReply reply;
    if (PostToTokenHost(drive, TOKEN_PATH, RefreshBody(drive.signIn.credentials), reply))
        return TakeTokens(drive, reply);
    drive.signIn.expired = ReplyReason(reply) == L"invalid_grant";
    return false;
}

bool RevokeToken(CDriveContext& drive, const std::wstring& token)
{
    std::string form;
    AppendFormField(form, L"token", token);
    CDriveReply reply;
    if (PostToTokenHost(drive, REVOKE_PATH, form, reply))
        return true;
    // A token the service no longer knows has no access left to end (RFC 7009, section 2.2,
    // answers 200 for it; the service answers 400 invalid_token, an assumption from public
    // reports).
    if (reply.status == 400 && ReplyReason(reply) == L"invalid_token")
    {
        drive.job.result = CJobResult();
        return true;
    }
    return false;
}
