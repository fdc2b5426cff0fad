#include "protocol/drive/pkce.h"

#include <gtest/gtest.h>

#include <set>

TEST(PkceChallenge, KnownVector)
{
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(SignInSecrets, FreshVerifierOfTheAllowedAlphabetAndItsChallenge)
{
    std::set<std::string> verifiers, states;
    for (int i = 0; i < 10; ++i)
    {
        CSignInSecrets secrets;
        ASSERT_TRUE(MakeSignInSecrets(secrets));
        // The PKCE standard allows 43 to 128 characters.
        EXPECT_GE(secrets.verifier.size(), 43u);
        EXPECT_LE(secrets.verifier.size(), 128u);
        EXPECT_EQ(
            secrets.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
            std::string::npos);
        EXPECT_EQ(secrets.challenge, PkceChallenge(secrets.verifier));
        // If the state is base64url text, 22 characters at 6 bits each have room for 128 random
        // bits.
        EXPECT_GE(secrets.state.size(), 22u);
        verifiers.insert(secrets.verifier);
        states.insert(secrets.state);
    }
    EXPECT_EQ(verifiers.size(), 10u);
    EXPECT_EQ(states.size(), 10u);
}

TEST(SignInSecrets, OnlySoundSecretsStartASignIn)
{
    auto secrets = [](const std::string& verifier, size_t stateLength) {
        return CSignInSecrets{verifier, PkceChallenge(verifier), std::string(stateLength, 's')};
    };
    struct Case
    {
        CSignInSecrets secrets;
        bool sound;
    } cases[] = {
        {secrets(std::string(43, 'v'), 22), true},
        {secrets(std::string(128, '~'), 40), true},
        {secrets(std::string(42, 'v'), 22), false},
        {secrets(std::string(129, 'v'), 22), false},
        {secrets(std::string(42, 'v') + "+", 22), false},
        {secrets(std::string(43, 'v'), 21), false},
        {secrets(std::string(43, 'v'), 0), false},
        {{std::string(43, 'v'), PkceChallenge(std::string(43, 'w')), std::string(22, 's')}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SignInSecretsSound(c.secrets), c.sound)
            << c.secrets.verifier.size() << " " << c.secrets.verifier.back() << " " << c.secrets.state.size();
}
