// Message digests from the platform's cryptography (BCrypt), fed piece by piece so that a
// file is hashed while it is read once.
#pragma once

#include <windows.h>

#include <string>

enum
{
    DIGEST_MD5 = 0,
    DIGEST_SHA256 = 1,
};

class CDigest
{
public:
    // Throws std::runtime_error when the platform offers no such algorithm.
    explicit CDigest(int algorithm);
    ~CDigest();
    CDigest(const CDigest&) = delete;
    CDigest& operator=(const CDigest&) = delete;

    void Update(const void* data, size_t length);
    // The digest's bytes; the object takes no more data afterwards.
    std::string Finish();

private:
    void* provider = nullptr; // BCRYPT_ALG_HANDLE
    void* hash = nullptr;     // BCRYPT_HASH_HANDLE
};

std::string Digest(int algorithm, const std::string& bytes);
// Lower-case hexadecimal, as services write checksums.
std::string HexText(const std::string& bytes);
