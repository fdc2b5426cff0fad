// The desktop sign-in's requests (OAuth 2.0 authorization code with a proof key, loopback
// redirect): the consent page's address, the code's exchange for tokens, the refresh of the
// access token, and the revocation at sign-out.
#pragma once

#include "protocol/drive/drive_request.h"
#include "protocol/drive/pkce.h"

#include <string>

// Every file of the user, so that folders made elsewhere are found and reused.
inline constexpr wchar_t DRIVE_SCOPE[] = L"https://www.googleapis.com/auth/drive";

std::wstring SignInUrl(const CDriveEndpoints& endpoints, const std::wstring& clientId, const std::wstring& redirectUri,
                       const CSignInSecrets& secrets);

// The token endpoint's form bodies, exactly as sent.
std::string CodeExchangeBody(const CDriveCredentials& credentials, const std::wstring& code,
                             const std::string& verifier, const std::wstring& redirectUri);
std::string RefreshBody(const CDriveCredentials& credentials);

// The token endpoint's reply; refreshToken stays empty when it has none. False when the
// reply carries no access token.
bool ParseTokenReply(const std::string& body, std::wstring& accessToken, long long& expiresInSeconds,
                     std::wstring& refreshToken);

// Both fill drive's access token and its end; the exchange also the refresh token, and a
// refresh the new refresh token when the service rotates it (the one it replaced kept in
// replacedRefreshToken). A refusal is JOB_FATAL; an invalid_grant reads "Sign in again in
// Settings" and, for a refresh, marks the sign-in expired.
bool ExchangeCode(CDriveContext& drive, const std::wstring& code, const std::string& verifier,
                  const std::wstring& redirectUri);
bool RefreshAccessToken(CDriveContext& drive);
// Ends the refresh token's validity (and its access tokens') at the service; a token the
// service calls invalid has none left to end, and counts as revoked.
bool RevokeToken(CDriveContext& drive, const std::wstring& token);
