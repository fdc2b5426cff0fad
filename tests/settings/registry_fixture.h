// Settings tests on a private HKEY_CURRENT_USER with helpers to plant raw values.
#pragma once

#include "settings/settings.h"
#include "tests/support/scratch_registry.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <string>
#include <vector>

// Fixture for tests of stored settings. Its helpers go to the registry directly and not through
// the settings code, so a test can plant values of a wrong type or size and see exactly what was
// written.
class SettingsRegistry : public testing::Test
{
protected:
    void PutRaw(const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        // Creates the key when it is missing and opens it otherwise. A failed assertion leaves
        // only this helper; the calling test runs on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    void PutDword(const wchar_t* name, DWORD value) { PutRaw(name, REG_DWORD, &value, sizeof(value)); }
    void PutString(const wchar_t* name, const std::wstring& text)
    {
        // The size is in bytes with the NUL: "ab" takes 6.
        PutRaw(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    // The value's type and bytes; false when it does not exist.
    bool GetRaw(const wchar_t* name, DWORD& type, std::vector<BYTE>& data)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        LONG status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
        data.assign(size, 0);
        if (status == ERROR_SUCCESS)
            status = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }
    std::wstring GetString(const wchar_t* name)
    {
        DWORD type = 0;
        std::vector<BYTE> data;
        // A value of another type also reads as "<absent>", so a test that must tell the two apart
        // needs GetRaw.
        if (!GetRaw(name, type, data) || type != REG_SZ || data.size() < 2)
            return L"<absent>";
        return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2 - 1);
    }
    DWORD GetDword(const wchar_t* name)
    {
        DWORD type = 0;
        std::vector<BYTE> data;
        // A missing value, another type or a size other than 4 bytes gives the marker 0xDEADBEEF,
        // which a test should therefore not store as a real value.
        if (!GetRaw(name, type, data) || type != REG_DWORD || data.size() != 4)
            return 0xDEADBEEF;
        return *reinterpret_cast<const DWORD*>(data.data());
    }

    CScratchRegistry registry;
};
