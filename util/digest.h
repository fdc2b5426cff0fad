// Message digests from the platform's cryptography (BCrypt), fed piece by piece so that a
// file is hashed while it is read once.
#pragma once

#include "util/scoped.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>

void CloseAlgorithmProvider(BCRYPT_ALG_HANDLE provider);
using CAlgorithmProvider = CReleasedBy<BCRYPT_ALG_HANDLE, CloseAlgorithmProvider>;
using CHashHandle = CReleasedBy<BCRYPT_HASH_HANDLE, BCryptDestroyHash>;

enum
{
    DIGEST_MD5 = 0,
    DIGEST_SHA256 = 1,
    DIGEST_SHA1 = 2,
};

class CDigest
{
public:
    // Throws std::runtime_error when the platform offers no such algorithm.
    explicit CDigest(int algorithm);

    void Update(const void* data, size_t length);
    // The digest's bytes; the object takes no more data afterwards.
    std::string Finish();

private:
    // Declared in this order: the hash is destroyed before its provider is closed.
    CAlgorithmProvider provider;
    CHashHandle hash;
};

std::string Digest(int algorithm, const std::string& bytes);
// Lower-case hexadecimal, as services write checksums.
std::string HexText(const std::string& bytes);
