#include "shell/drive_sign_in.h"

#include "protocol/drive/authorization.h"
#include "protocol/drive/drive_files.h"
#include "protocol/drive/redirect_receiver.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "shell/browser_sign_in.h"
#include "shell/wait_box.h"
#include "util/scoped.h"
#include "util/text.h"

namespace
{
// One sign-in as the worker sees it (it never reads the settings); failure stays empty
// after a success or a cancel.
struct CSignIn
{
    CDriveEndpoints endpoints;
    CDriveCredentials credentials; // the client; the refresh token once signed in
    DWORD waitMs = 0;
    std::wstring user;
    std::wstring failure;
};

CDriveEndpoints ConfiguredEndpoints()
{
    const CSettings& settings = GetSettings();
    return DriveEndpointsFor(settings.driveHost, settings.signInHost, settings.tokenHost);
}

std::wstring ReceiveFailure(int outcome, const CRedirect& redirect)
{
    switch (outcome)
    {
    case REDIRECT_REFUSED:
        return FormatText(L"The sign-in was refused (%1). You are not signed in.", redirect.error);
    case REDIRECT_TIMED_OUT:
        return FormatText(L"No answer came from the browser in time. You are not signed in.");
    default:
        return FormatText(L"The browser's answer could not be received. You are not signed in.");
    }
}

// A refresh token that the sign-in will not keep is ended at the service as far as one try
// goes (after a cancel too, so never on the cancelled job): an access the user cannot see
// must not outlive the sign-in.
void RevokeUnkept(const CDriveEndpoints& endpoints, const CDriveCredentials& credentials)
{
    CServiceJob revocation;
    CDriveSignIn account = {credentials};
    CDriveContext drive(revocation, account);
    drive.endpoints = endpoints;
    drive.policy.requestRepeats = 0;
    RevokeToken(drive, credentials.refreshToken);
}

// The code into a refresh token, and the account's address; the failure's text, or none
// after a cancel.
void CompleteSignIn(CServiceJob& job, CDriveContext& drive, const std::wstring& code, const std::string& verifier,
                    const std::wstring& redirectUri, CSignIn& signIn)
{
    CDriveAbout about;
    bool exchanged = ExchangeCode(drive, code, verifier, redirectUri);
    if (exchanged && GetAbout(drive, about) && !about.emailAddress.empty())
    {
        signIn.user = about.emailAddress;
        signIn.credentials.refreshToken = drive.signIn.credentials.refreshToken;
        return;
    }
    if (exchanged)
        RevokeUnkept(drive.endpoints, drive.signIn.credentials);
    if (job.result.code == JOB_STOPPED)
        return;
    const CJobResult& result = job.result;
    std::wstring reason = !result.detail.empty()    ? result.detail
                          : !result.message.empty() ? result.message
                                                    : FormatText(L"Invalid server response");
    signIn.failure = FormatText(L"The sign-in could not be completed: %1", reason);
}

// On the worker: the consent page in the browser, its answer, the code's exchange and the
// account's address.
void SignIn(CServiceJob& job, CSignIn& signIn)
{
    CSignInSecrets secrets;
    if (!MakeSignInSecrets(secrets))
    {
        signIn.failure = FormatText(L"The system's random generator failed: no sign-in can start.");
        return;
    }
    CRedirectReceiver receiver;
    if (!receiver.Listen())
    {
        signIn.failure = FormatText(L"Paperlift cannot listen for the browser's answer on 127.0.0.1.");
        return;
    }
    CDriveSignIn account = {signIn.credentials};
    CDriveContext drive(job, account);
    drive.endpoints = signIn.endpoints;
    std::wstring redirectUri = receiver.RedirectUri();
    if (!OpenInBrowser(SignInUrl(drive.endpoints, drive.signIn.credentials.clientId, redirectUri, secrets)))
    {
        signIn.failure = FormatText(L"The browser could not be opened.");
        return;
    }
    CRedirect redirect;
    int outcome = receiver.Receive(secrets.state, job.stopEvent.Get(), signIn.waitMs, redirect);
    if (outcome == REDIRECT_CANCELLED)
        return;
    if (outcome != REDIRECT_CODE)
    {
        signIn.failure = ReceiveFailure(outcome, redirect);
        return;
    }
    CompleteSignIn(job, drive, redirect.code, secrets.verifier, redirectUri, signIn);
    // The browser's page says "signed in" only once it is so.
    receiver.Finish(!signIn.user.empty());
}
} // namespace

bool RunDriveSignIn(HWND owner, const std::wstring& clientId, const std::wstring& clientSecret, std::wstring& user)
{
    // The token endpoint wants a desktop client's secret with every exchange and refresh
    // (an assumption from the identity documentation's desktop flow, which sends it).
    if (clientId.empty() || clientSecret.empty())
    {
        ShowProblem(owner,
                    FormatText(L"Enter the Client ID and the Client secret of your own desktop OAuth client first."));
        return false;
    }
    CServiceJob job; // its stop event is the box's Cancel
    CSignIn signIn;
    signIn.endpoints = ConfiguredEndpoints();
    signIn.credentials.clientId = clientId;
    signIn.credentials.clientSecret = clientSecret;
    signIn.waitMs = SignInWaitMs(SIGN_IN_WAIT_SECONDS);
    if (!RunWithWaitBox(owner, FormatText(L"Signing in"),
                        FormatText(L"Sign in to your Drive account in the browser. Paperlift waits for its answer."),
                        job.stopEvent.Get(), [&] { SignIn(job, signIn); }))
        return false;
    if (signIn.user.empty())
    {
        if (!signIn.failure.empty())
            ShowProblem(owner, signIn.failure);
        return false;
    }
    CSettings& settings = GetSettings();
    settings.driveClientId = clientId;
    settings.driveClientSecret = clientSecret;
    settings.driveUser = signIn.user;
    settings.driveRefreshToken = signIn.credentials.refreshToken;
    // Whatever was cached belonged to the account before.
    settings.driveAccessToken.clear();
    settings.driveAccessTokenEnd = 0;
    settings.SaveDriveAccount();
    user = signIn.user;
    return true;
}

namespace
{
void ForgetDriveAccount(CSettings& settings)
{
    settings.driveUser.clear();
    settings.driveRefreshToken.clear();
    settings.driveAccessToken.clear();
    settings.driveAccessTokenEnd = 0;
    settings.SaveDriveAccount();
}
} // namespace

void RunDriveSignOut(HWND owner)
{
    CSettings& settings = GetSettings();
    if (!settings.driveRefreshToken.empty())
    {
        CServiceJob job;
        CDriveSignIn account = {{settings.driveClientId, settings.driveClientSecret, settings.driveRefreshToken}};
        CDriveContext drive(job, account);
        drive.endpoints = ConfiguredEndpoints();
        // Revoking the refresh token ends its access tokens too (as the identity
        // documentation says; the emulator does the same). Whether it succeeds or not, the
        // account is forgotten here: an unreachable service must not keep the user in.
        bool revoked = false;
        RunWithWaitBox(owner, FormatText(L"Signing out"),
                       FormatText(L"Paperlift is ending its access to the Drive account."), job.stopEvent.Get(),
                       [&] { revoked = RevokeToken(drive, drive.signIn.credentials.refreshToken); });
        ForgetDriveAccount(settings);
        // The grant outlives a failed revocation at the service: the user is told where to end it.
        if (!revoked)
            ShowProblem(owner, FormatText(L"You are signed out, but Paperlift could not end its access at the Drive "
                                          L"service. To end it, remove Paperlift from the third-party apps on your "
                                          L"account's security page."));
        return;
    }
    ForgetDriveAccount(settings);
}
