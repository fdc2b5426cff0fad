#include "protocol/drive/pkce.h"

#include "util/base64url.h"
#include "util/digest.h"
#include "util/random.h"

std::string PkceChallenge(const std::string& verifier)
{
    return Base64UrlEncode(Digest(DIGEST_SHA256, verifier));
}

bool MakeSignInSecrets(CSignInSecrets& secrets)
{
    std::string verifierBytes, stateBytes;
    if (!RandomBytes(32, verifierBytes) || !RandomBytes(16, stateBytes))
        return false;
    // Base64url's alphabet lies inside the verifier's, and 32 bytes give its shortest length.
    secrets.verifier = Base64UrlEncode(verifierBytes);
    secrets.challenge = PkceChallenge(secrets.verifier);
    secrets.state = Base64UrlEncode(stateBytes);
    return SignInSecretsSound(secrets);
}

bool SignInSecretsSound(const CSignInSecrets& secrets)
{
    const std::string& verifier = secrets.verifier;
    return verifier.size() >= 43 && verifier.size() <= 128 &&
           verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~") ==
               std::string::npos &&
           secrets.challenge == PkceChallenge(verifier) && secrets.state.size() >= SIGN_IN_STATE_MIN_LENGTH;
}
