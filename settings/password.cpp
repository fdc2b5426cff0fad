/*
 * Turns a password into a data-protection blob and back; both directions pass no extra entropy, so
 * they match.
 */
#include "settings/password.h"

#include "util/scoped.h"

#include <wincrypt.h>
#include <cstring>
#include <cwchar>

bool ProtectPassword(const std::wstring& password, std::vector<BYTE>& blob)
{
    // The size counts the terminating NUL: "abc" makes 4 units, 8 bytes.
    DATA_BLOB input = {static_cast<DWORD>((password.size() + 1) * sizeof(wchar_t)),
                       reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.c_str()))};
    DATA_BLOB output = {};
    if (!CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, 0, &output))
    {
        blob.clear();
        return false;
    }
    // The API allocates the output and leaves freeing it to the caller; the owner takes it before
    // the copy, which may throw.
    CLocalMemory owned(output.pbData);
    blob.assign(output.pbData, output.pbData + output.cbData);
    return true;
}

bool UnprotectPassword(const std::vector<BYTE>& blob, std::wstring& password)
{
    DATA_BLOB input = {static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
    DATA_BLOB output = {};
    if (blob.empty() || !CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, 0, &output))
    {
        password.clear();
        return false;
    }
    CLocalMemory owned(output.pbData);
    size_t units = output.cbData / sizeof(wchar_t);
    std::wstring text(units, L'\0');
    memcpy(text.data(), output.pbData, units * sizeof(wchar_t));
    // Cuts at the first NUL, so the stored terminator does not become part of the password.
    password = text.substr(0, wcsnlen(text.c_str(), units));
    return true;
}
