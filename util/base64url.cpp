/*
 * Encodes in two platform passes, one to learn the size and one to write the text, then rewrites
 * that text symbol by symbol; a platform failure gives the same empty result as empty input.
 */
#include "util/base64url.h"

#include <windows.h>
#include <wincrypt.h>

std::string Base64UrlEncode(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    // The platform writes the standard alphabet; the two symbols that differ are swapped after.
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    auto data = reinterpret_cast<const BYTE*>(bytes.data());
    DWORD size = 0;
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size))
        return {};
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &size))
        return {};
    // The first call's size counts the terminator, the second's does not: one input byte gives 5,
    // then 4.
    text.resize(size);
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text)
    {
        if (c == '+')
            encoded += '-';
        else if (c == '/')
            encoded += '_';
        else if (c != '=' && c != '\0' && c != '\r' && c != '\n')
            encoded += c;
    }
    return encoded;
}
