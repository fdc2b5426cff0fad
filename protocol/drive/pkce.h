// The secrets of one browser sign-in: the proof key (RFC 7636, method S256) that ties the
// code to this program, and the state that ties the redirect to this sign-in.
#pragma once

#include <string>

// The shortest state a redirect is matched against: 16 random bytes in base64url.
inline constexpr size_t SIGN_IN_STATE_MIN_LENGTH = 22;

struct CSignInSecrets
{
    std::string verifier;  // 43 characters of A-Z a-z 0-9 - _
    std::string challenge; // BASE64URL(SHA-256(verifier)), without padding
    std::string state;
};

// From the system's random generator: 32 bytes for the verifier, 16 for the state. False
// when the generator refuses or the secrets are not sound, and no sign-in may start then.
bool MakeSignInSecrets(CSignInSecrets& secrets);
// A verifier of 43 to 128 characters of A-Z a-z 0-9 - . _ ~ (RFC 7636, section 4.1), its
// challenge, and a state of at least SIGN_IN_STATE_MIN_LENGTH characters.
bool SignInSecretsSound(const CSignInSecrets& secrets);
std::string PkceChallenge(const std::string& verifier);
