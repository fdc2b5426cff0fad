#include "shell/service_accounts.h"

#include "engine/upload_service.h"

#include <type_traits>

namespace
{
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
    }
    return CDocumentsListAccount();
}

// The account's position in CServiceAccount is its service's stored number.
static_assert(std::is_same_v<std::variant_alternative_t<SERVICE_DOCUMENTS_LIST, CServiceAccount>,
                             CDocumentsListAccount>);
static_assert(std::is_same_v<std::variant_alternative_t<SERVICE_DRIVE, CServiceAccount>, CDriveAccount>);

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

bool ConversionForced(const CSettings& settings)
{
    switch (settings.service)
    {
    case SERVICE_DOCUMENTS_LIST:
        return settings.googlePremier == 0;
    case SERVICE_DRIVE:
        return false;
    }
    return false;
}
