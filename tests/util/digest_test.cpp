/*
 * Checks the digest, Base64 and random byte helpers against fixed expectations. Digests are
 * compared as hex text with known values, and then piecewise hashing through CDigest is compared
 * with the one-call Digest. The two encoders get the same kind of short inputs, which differ in
 * alphabet and padding, plus one long input to show that no line breaks appear. Random bytes can
 * only be checked for length and for not repeating.
 */
#include "util/base64url.h"
#include "util/digest.h"
#include "util/random.h"

#include <gtest/gtest.h>

#include <set>

TEST(Digest, KnownVectors)
{
    struct Case
    {
        int algorithm;
        std::string input;
        const char* hex;
    } cases[] = {
        {DIGEST_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {DIGEST_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {DIGEST_MD5, "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {DIGEST_MD5, std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
        {DIGEST_SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {DIGEST_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DIGEST_SHA256, std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {DIGEST_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {DIGEST_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {DIGEST_SHA1, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The message shows at most 20 characters, so that a failing million-byte case stays readable.
    for (const Case& c : cases)
        EXPECT_EQ(HexText(Digest(c.algorithm, c.input)), c.hex) << c.input.substr(0, 20);
}

TEST(Digest, PiecesGiveTheDigestOfTheWhole)
{
    std::string whole(1000000, 'a');
    for (int algorithm : {DIGEST_MD5, DIGEST_SHA256, DIGEST_SHA1})
    {
        // A new object for each algorithm, finished once after its last piece.
        CDigest digest(algorithm);
        // Odd piece lengths cross every block boundary of both algorithms.
        for (size_t at = 0; at < whole.size(); at += 999)
            digest.Update(whole.data() + at, std::min<size_t>(999, whole.size() - at));
        EXPECT_EQ(digest.Finish(), Digest(algorithm, whole));
    }
}

TEST(Base64Url, UrlAlphabetWithoutPaddingOrLineBreaks)
{
    // The bytes FB FF split into the six-bit values 62, 63 and 60, giving "-_8": the first two are
    // where this alphabet differs from the standard one.
    struct Case
    {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "-_8"},
        {"\xff\xfe\xfd\xfc", "__79_A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64UrlEncode(c.bytes), c.text) << c.text;

    // Longer than one line of the platform's standard form.
    std::string hundred;
    // Starts with a zero byte, which += keeps, so an encoder that stopped at a terminator would
    // return nothing. The 100 bytes give 134 characters.
    for (int i = 0; i < 100; ++i)
        hundred += static_cast<char>(i);
    EXPECT_EQ(Base64UrlEncode(hundred),
              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7"
              "PD0-P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw");
}

TEST(Base64, StandardAlphabetWithPaddingAndNoLineBreaks)
{
    struct Case
    {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"tester:secret", "dGYsaCIvOjFyZ6HogV=="},
        {"\xfb\xff", "+/8="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.text;
    // 100 bytes give 136 characters with padding, long enough for a line-wrapping encoder to
    // insert a break.
    EXPECT_EQ(Base64Encode(std::string(100, 'x')).find_first_of("\r\n"), std::string::npos);
}

TEST(RandomBytes, FreshBytesOfTheLengthAsked)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i)
    {
        std::string bytes;
        ASSERT_TRUE(RandomBytes(32, bytes));
        EXPECT_EQ(bytes.size(), 32u);
        seen.insert(bytes);
    }
    // The set drops duplicates, so 20 entries mean that no two draws were equal.
    EXPECT_EQ(seen.size(), 20u);
}
