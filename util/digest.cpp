/*
 * Hashes data with MD5, SHA-1 or SHA-256 through BCrypt and writes bytes as hexadecimal. A digest
 * object opens its provider and hash when constructed, takes pieces of data in order, and is
 * finished once. A platform call that fails on this path becomes a std::runtime_error carrying the
 * call's name.
 */
#include "util/digest.h"

#include <climits>
#include <stdexcept>

namespace
{
void Check(NTSTATUS status, const char* call)
{
    if (!BCRYPT_SUCCESS(status))
        throw std::runtime_error(call);
}

const wchar_t* AlgorithmName(int algorithm)
{
    switch (algorithm)
    {
    case DIGEST_SHA256:
        return BCRYPT_SHA256_ALGORITHM;
    case DIGEST_SHA1:
        return BCRYPT_SHA1_ALGORITHM;
    // Every value other than the two above, DIGEST_MD5 included, selects MD5.
    default:
        return BCRYPT_MD5_ALGORITHM;
    }
}
} // namespace

// The platform's close call also wants flags; the scoped handle passes one argument only.
void CloseAlgorithmProvider(BCRYPT_ALG_HANDLE provider)
{
    BCryptCloseAlgorithmProvider(provider, 0);
}

CDigest::CDigest(int algorithm)
{
    Check(BCryptOpenAlgorithmProvider(provider.Put(), AlgorithmName(algorithm), nullptr, 0),
          "BCryptOpenAlgorithmProvider");
    // The platform allocates the hash object itself when given no memory for it.
    Check(BCryptCreateHash(provider.Get(), hash.Put(), nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
}

void CDigest::Update(const void* data, size_t length)
{
    auto bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (length > 0)
    {
        // BCryptHashData counts in a 32-bit ULONG, so a longer buffer goes in as several pieces,
        // which gives the same digest.
        ULONG piece = length > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(length);
        Check(BCryptHashData(hash.Get(), bytes, piece, 0), "BCryptHashData");
        bytes += piece;
        length -= piece;
    }
}

std::string CDigest::Finish()
{
    DWORD length = 0;
    ULONG got = 0;
    Check(BCryptGetProperty(hash.Get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof(length), &got, 0),
          "BCryptGetProperty");
    std::string digest(length, '\0');
    Check(BCryptFinishHash(hash.Get(), reinterpret_cast<PUCHAR>(digest.data()), length, 0), "BCryptFinishHash");
    return digest;
}

std::string Digest(int algorithm, const std::string& bytes)
{
    CDigest digest(algorithm);
    digest.Update(bytes.data(), bytes.size());
    return digest.Finish();
}

std::string HexText(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes)
    {
        // The byte 0x3A gives "3a". The unsigned loop variable keeps bytes above 0x7F from
        // becoming negative indexes.
        text += hex[c >> 4];
        text += hex[c & 15];
    }
    return text;
}
