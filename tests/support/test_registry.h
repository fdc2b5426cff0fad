// A key below HKEY_CURRENT_USER as the tests plant and inspect its values, through the
// program's own key opener. The key is opened anew for every value, so it is seen as the
// program left it, and it is created by the first value written.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct CRegValue
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

class CUserKey
{
public:
    explicit CUserKey(std::wstring path) : path(std::move(path)) {}

    // Writing fails the test when the key cannot be opened. PutValue stores exactly the
    // bytes and the type given, also what the program never writes (a wrong type, an odd
    // length, a text without its terminator); false when the registry refuses the value.
    bool PutValue(const wchar_t* name, DWORD type, const void* data, DWORD size) const;
    void PutDword(const wchar_t* name, DWORD number) const;
    // REG_SZ with its terminator.
    void PutString(const wchar_t* name, const std::wstring& text) const;
    void DeleteValue(const wchar_t* name) const;
    // The key and everything below it.
    void Delete() const;

    // The value as stored; none when the key or the value does not exist.
    std::optional<CRegValue> Value(const wchar_t* name) const;
    // A REG_SZ's text without its terminator; "<absent>" without the value, "<bad>" for any
    // other type or a text that does not end with its terminator.
    std::wstring Text(const wchar_t* name) const;
    // A REG_DWORD's number; 0xDEADBEEF without the value or for anything else.
    DWORD Number(const wchar_t* name) const;

private:
    std::wstring path;
};
