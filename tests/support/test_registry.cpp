#include "tests/support/test_registry.h"

#include "settings/registry.h"
#include "util/scoped.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A void function, so that the failure is a fatal one, as a test's own ASSERT would be.
void OpenForWriting(const std::wstring& path, CRegKey& key)
{
    key = OpenUserKeyForWriting(path.c_str());
    ASSERT_TRUE(static_cast<bool>(key)) << "cannot open HKEY_CURRENT_USER\\" << ToUtf8(path);
}
} // namespace

bool CUserKey::PutValue(const wchar_t* name, DWORD type, const void* data, DWORD size) const
{
    CRegKey key;
    OpenForWriting(path, key);
    return key && RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

void CUserKey::PutDword(const wchar_t* name, DWORD number) const
{
    CRegKey key;
    OpenForWriting(path, key);
    WriteRegDword(key.Get(), name, number);
}

void CUserKey::PutString(const wchar_t* name, const std::wstring& text) const
{
    CRegKey key;
    OpenForWriting(path, key);
    WriteRegString(key.Get(), name, text);
}

void CUserKey::DeleteValue(const wchar_t* name) const
{
    CRegKey key;
    OpenForWriting(path, key);
    RegDeleteValueW(key.Get(), name);
}

void CUserKey::Delete() const
{
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
}

// Read with the platform's own call, not the program's readers: some tests check those.
std::optional<CRegValue> CUserKey::Value(const wchar_t* name) const
{
    CRegKey key = OpenUserKeyForReading(path.c_str());
    CRegValue value;
    DWORD size = 0;
    if (!key || RegQueryValueExW(key.Get(), name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // One byte more, so that even an empty value is read into a buffer.
    value.data.resize(size + 1);
    if (RegQueryValueExW(key.Get(), name, nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.data.resize(size);
    return value;
}

std::wstring CUserKey::Text(const wchar_t* name) const
{
    std::optional<CRegValue> value = Value(name);
    if (!value)
        return L"<absent>";
    const std::vector<BYTE>& data = value->data;
    if (value->type != REG_SZ || data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
        data[data.size() - 2] != 0)
        return L"<bad>";
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2 - 1);
}

DWORD CUserKey::Number(const wchar_t* name) const
{
    std::optional<CRegValue> value = Value(name);
    if (!value || value->type != REG_DWORD || value->data.size() != sizeof(DWORD))
        return 0xDEADBEEF;
    DWORD number = 0;
    memcpy(&number, value->data.data(), sizeof(number));
    return number;
}
