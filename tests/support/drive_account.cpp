/*
 * Signs the emulator's test account in to Drive by plain requests, standing in for the browser.
 * SignInToDrive first registers the client and sets the consent through the control port, since
 * the sign-in request relies on both. AskConsent then fetches the redirect, whose code is
 * exchanged for tokens. One set of secrets serves both the sign-in address and the exchange,
 * because the verifier must match what that address announced.
 */
#include "tests/support/drive_account.h"

#include "protocol/drive/authorization.h"
#include "protocol/drive/redirect_receiver.h"
#include "protocol/documents_list/framing.h"
#include "util/text.h"

#include <sstream>
#include <stdexcept>

CDriveEndpoints EmulatorDriveEndpoints(const CEmulator& emulator)
{
    return {emulator.Host(), emulator.Host(), emulator.Host()};
}

bool AskConsent(const std::wstring& signInUrl, CHttpSession& session, DWORD& status, std::wstring& location)
{
    std::wstring host, objectName;
    if (!SplitHttpsUrl(signInUrl, host, objectName))
        return false;
    std::vector<CReplyHeader> headers = {{L"Location"}};
    CRequestOptions options;
    // The redirect itself is the answer wanted here; following it would lose the Location header.
    options.followRedirects = false;
    options.replyHeaders = &headers;
    std::stringbuf page;
    DWORD error = 0;
    int kind = 0;
    if (!SendRequest(host, status, session, kind, error, WriteReplyToStream, &page, L"GET", objectName, nullptr,
                     nullptr, 0, nullptr, options))
        return false;
    // A reply without the header still counts as a reply: the location is empty and the result
    // true.
    location = headers[0].present ? headers[0].value : std::wstring();
    return true;
}

CDriveSignIn SignInToDrive(const CEmulator& emulator)
{
    emulator.Post("/drive/clients", CJson::Object{{"clientId", ToUtf8(DRIVE_TEST_CLIENT_ID)},
                                                  {"clientSecret", ToUtf8(DRIVE_TEST_CLIENT_SECRET)},
                                                  {"name", "Paperlift tests"}});
    emulator.Post("/drive/config", CJson::Object{{"consent", "allow"}});
    CServiceJob job;
    CDriveSignIn signIn = {{DRIVE_TEST_CLIENT_ID, DRIVE_TEST_CLIENT_SECRET}};
    CDriveContext drive(job, signIn);
    drive.endpoints = EmulatorDriveEndpoints(emulator);
    // Nothing listens there: the redirect is read, not followed.
    const std::wstring redirectUri = L"http://127.0.0.1:9/";
    CSignInSecrets secrets;
    if (!MakeSignInSecrets(secrets))
        throw std::runtime_error("no sign-in secrets");
    DWORD status = 0;
    std::wstring location;
    if (!AskConsent(SignInUrl(drive.endpoints, DRIVE_TEST_CLIENT_ID, redirectUri, secrets), job.session, status,
                    location) ||
        status != 302 || location.empty())
        throw std::runtime_error("the consent did not redirect");
    CRedirect redirect;
    // The redirect address has 19 characters, so cutting at 18 keeps its closing slash and the
    // target starts with "/".
    std::string target = ToUtf8(location.substr(redirectUri.size() - 1));
    // The exchange runs only once a code has been found; if it fails, the job's result supplies
    // the message.
    if (!ParseRedirectTarget(target, redirect) || redirect.code.empty() ||
        !ExchangeCode(drive, redirect.code, secrets.verifier, redirectUri))
        throw std::runtime_error("no refresh token: " + ToUtf8(job.result.message));
    return drive.signIn;
}
