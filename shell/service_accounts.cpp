#include "shell/service_accounts.h"

#include "engine/upload_service.h"
#include "protocol/webdav/dav_address.h"

#include <type_traits>

namespace
{
// An address that is not usable leaves the account without a server, so that it is not ready.
CWebDavAccount WebDavAccountOf(const CSettings& settings)
{
    CWebDavAccount account{{}, settings.davUser, settings.davPassword};
    if (ParseDavAddress(settings.davUrl, account.endpoint) != DAV_ADDRESS_OK)
        account.endpoint = CDavEndpoint();
    return account;
}

CServiceAccount AccountOf(ServiceKind service, const CSettings& settings)
{
    switch (service)
    {
    case SERVICE_DOCUMENTS_LIST:
        return CDocumentsListAccount{ServiceEndpointsFor(settings.accountHost, settings.docsHost),
                                     settings.googleUser, settings.password, settings.authToken,
                                     settings.googlePremier != 0};
    case SERVICE_DRIVE:
        return CDriveAccount{DriveEndpointsFor(settings.driveHost, settings.signInHost, settings.tokenHost),
                             settings.driveUser,
                             {{settings.driveClientId, settings.driveClientSecret, settings.driveRefreshToken},
                              settings.driveAccessToken,
                              settings.driveAccessTokenEnd}};
    case SERVICE_WEBDAV:
        return WebDavAccountOf(settings);
    }
    return CDocumentsListAccount();
}

// The account's position in CServiceAccount is its service's stored number.
static_assert(std::is_same_v<std::variant_alternative_t<SERVICE_DOCUMENTS_LIST, CServiceAccount>,
                             CDocumentsListAccount>);
static_assert(std::is_same_v<std::variant_alternative_t<SERVICE_DRIVE, CServiceAccount>, CDriveAccount>);
static_assert(std::is_same_v<std::variant_alternative_t<SERVICE_WEBDAV, CServiceAccount>, CWebDavAccount>);

ServiceKind ServiceKindOf(const CServiceAccount& account)
{
    return static_cast<ServiceKind>(account.index());
}

void StoreTokens(CSettings& settings, const CDocumentsListAccount& account)
{
    settings.authToken = account.authToken;
}

// A refresh token the service rotated replaces the stored one at once (the old one is dead
// after a restart), and a sign-in the service ended is deleted at once, its address kept to
// show that it expired.
void StoreTokens(CSettings& settings, const CDriveAccount& account)
{
    const CDriveSignIn& signIn = account.signIn;
    settings.driveAccessToken = signIn.accessToken;
    settings.driveAccessTokenEnd = signIn.accessTokenEnd;
    if (signIn.expired)
    {
        settings.driveRefreshToken.clear();
        settings.driveAccessToken.clear();
        settings.driveAccessTokenEnd = 0;
        settings.SaveDriveAccount();
    }
    else if (signIn.credentials.refreshToken != settings.driveRefreshToken)
    {
        settings.driveRefreshToken = signIn.credentials.refreshToken;
        settings.SaveDriveAccount();
    }
}

// Every request carries the stored credentials: there are no tokens.
void StoreTokens(CSettings&, const CWebDavAccount&)
{
}
} // namespace

CServiceAccount CurrentAccount(const CSettings& settings)
{
    return AccountOf(settings.service, settings);
}

bool KeepReturnedTokens(CSettings& settings, const CServiceAccount& returned)
{
    ServiceKind service = ServiceKindOf(returned);
    if (!ServiceOf(returned).SameSignIn(AccountOf(service, settings), returned))
        return false;
    std::visit([&settings](const auto& account) { StoreTokens(settings, account); }, returned);
    return service == settings.service;
}

void DropTokens(CSettings& settings)
{
    settings.authToken.clear();
    settings.driveAccessToken.clear();
    settings.driveAccessTokenEnd = 0;
}

const wchar_t* AccountHint(const CSettings& settings)
{
    CServiceAccount account = CurrentAccount(settings);
    if (ServiceOf(account).AccountReady(account))
        return L"Drop files or folders here to upload them";
    switch (settings.service)
    {
    case SERVICE_DOCUMENTS_LIST:
        return L"Open Settings... to set up your account, then drop files or folders here";
    case SERVICE_DRIVE:
        return L"Open Settings... to sign in to your Drive account, then drop files or folders here";
    case SERVICE_WEBDAV:
        return L"Open Settings... to set up your WebDAV server, then drop files or folders here";
    }
    return L"Drop files or folders here to upload them";
}

const wchar_t* AccountReason(const CSettings& settings)
{
    switch (settings.service)
    {
    case SERVICE_DOCUMENTS_LIST:
        return L"The files wait for an account: enter its e-mail address and password.";
    case SERVICE_DRIVE:
        return L"The files wait for an account: sign in to your Drive account.";
    case SERVICE_WEBDAV:
        return L"The files wait for an account: enter the WebDAV server's address, user name and password.";
    }
    return L"";
}

bool ConversionForced(const CSettings& settings)
{
    switch (settings.service)
    {
    case SERVICE_DOCUMENTS_LIST:
    case SERVICE_WEBDAV: // converts nothing; the toggle stays as it always was with it
        return settings.googlePremier == 0;
    case SERVICE_DRIVE:
        return false;
    }
    return false;
}
