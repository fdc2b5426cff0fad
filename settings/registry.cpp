#include "settings/registry.h"

#include <cwchar>

namespace
{
// Asks for the size first, then fetches into a buffer of that size. A value that grows between the
// two calls makes the second fail, and one that shrinks is trimmed by the last resize.
bool QueryValue(HKEY key, const wchar_t* name, std::vector<BYTE>& data)
{
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data.assign(size, 0);
    if (RegQueryValueExW(key, name, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
        return false;
    data.resize(size);
    return true;
}
} // namespace

CRegKey OpenUserKeyForReading(const wchar_t* path)
{
    CRegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
        key.Reset();
    return key;
}

CRegKey OpenUserKeyForWriting(const wchar_t* path)
{
    CRegKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, key.Put(), nullptr) != ERROR_SUCCESS)
        key.Reset();
    return key;
}

bool ReadRegDword(HKEY key, const wchar_t* name, DWORD& number)
{
    std::vector<BYTE> data;
    if (!QueryValue(key, name, data) || data.size() < 4)
        return false;
    // Little-endian: the bytes 10 27 00 00 give 0x2710, which is 10000.
    number = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24);
    return true;
}

bool ReadRegString(HKEY key, const wchar_t* name, std::wstring& text)
{
    std::vector<BYTE> data;
    if (!QueryValue(key, name, data))
        return false;
    // An odd last byte is dropped: 5 bytes make 2 units.
    std::wstring value(data.size() / 2, L'\0');
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // The stored data need not end in a NUL, so the search is bounded by the size.
    text = value.substr(0, wcsnlen(value.c_str(), value.size()));
    return true;
}

bool ReadRegBinary(HKEY key, const wchar_t* name, std::vector<BYTE>& bytes)
{
    if (QueryValue(key, name, bytes))
        return true;
    bytes.clear();
    return false;
}

bool WriteRegString(HKEY key, const wchar_t* name, const std::wstring& text)
{
    DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size) == ERROR_SUCCESS;
}

void WriteRegDword(HKEY key, const wchar_t* name, DWORD number)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
}

void WriteRegFlag(HKEY key, const wchar_t* name, int flag)
{
    WriteRegDword(key, name, flag ? 1 : 0);
}

void WriteRegBinary(HKEY key, const wchar_t* name, const std::vector<BYTE>& bytes)
{
    RegSetValueExW(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}
