/*
 * Converts byte strings to and from Base64 text through the Windows crypto calls. Both directions
 * ask the platform twice, first without a buffer to learn the size, then to fill a string of that
 * size. The URL form rewrites the standard encoding one character at a time, so an encoding that
 * fails comes out as empty text there too.
 */
#include "util/base64url.h"

#include <windows.h>
#include <wincrypt.h>

std::string Base64Encode(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    auto data = reinterpret_cast<const BYTE*>(bytes.data());
    DWORD size = 0;
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size))
        return {};
    // This first size includes the terminating NUL; the second call sets size to the length
    // without it.
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &size))
        return {};
    // Line breaks are left out even where the platform writes them despite the flag.
    std::string encoded;
    encoded.reserve(size);
    for (char c : text.substr(0, size))
        if (c != '\0' && c != '\r' && c != '\n')
            encoded += c;
    return encoded;
}

bool Base64Decode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    if (text.empty())
        return true;
    DWORD size = 0;
    const DWORD flags = CRYPT_STRING_BASE64;
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), flags, nullptr, &size, nullptr, nullptr))
        return false;
    bytes.resize(size);
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), flags,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
        return false;
    bytes.resize(size);
    return true;
}

std::string Base64UrlEncode(const std::string& bytes)
{
    // The two symbols that differ from the standard alphabet are swapped, the padding dropped.
    std::string encoded;
    for (char c : Base64Encode(bytes))
    {
        // The bytes FB FF encode as "+/8=" and leave here as "-_8".
        if (c == '+')
            encoded += '-';
        else if (c == '/')
            encoded += '_';
        else if (c != '=')
            encoded += c;
    }
    return encoded;
}
