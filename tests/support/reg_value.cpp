// reg-value HKCU\KEY [NAME]: one registry value of the current user for a test script,
// read with the program's own registry readers.
//   with NAME  prints the value's data as UTF-8 and a newline: a text as it is, a number
//              (REG_DWORD) in decimal
//   without    prints nothing: the status alone says whether the key exists
// Exit status 0 when the key (and the value) exists, 3 when not, 2 for anything else: a
// program that could not run at all never passes for an absent value.
#include "settings/registry.h"
#include "util/scoped.h"
#include "util/text.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace
{
constexpr wchar_t ROOT_PREFIX[] = L"HKCU\\";
constexpr int EXIT_ERROR = 2;
constexpr int EXIT_ABSENT = 3;

int Fail(const std::wstring& reason)
{
    fputs(ToUtf8(L"reg-value: " + reason + L"\n").c_str(), stderr);
    return EXIT_ERROR;
}

// An absent key or value is an answer; any other error is not.
int AbsentOrFail(LSTATUS status, const wchar_t* what)
{
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
        return EXIT_ABSENT;
    return Fail(FormatText(L"cannot read the %1 (error %2)", what, IntToText(static_cast<int>(status))));
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2 || argc > 3 || wcsncmp(argv[1], ROOT_PREFIX, wcslen(ROOT_PREFIX)) != 0)
        return Fail(L"usage: reg-value HKCU\\KEY [NAME]");
    CRegKey key;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, argv[1] + wcslen(ROOT_PREFIX), 0, KEY_QUERY_VALUE, key.Put());
    if (status != ERROR_SUCCESS)
        return AbsentOrFail(status, L"key");
    if (argc == 2)
        return 0;

    const wchar_t* name = argv[2];
    DWORD type = REG_NONE;
    status = RegQueryValueExW(key.Get(), name, nullptr, &type, nullptr, nullptr);
    if (status != ERROR_SUCCESS)
        return AbsentOrFail(status, L"value");
    std::wstring text;
    DWORD number = 0;
    if (type == REG_DWORD && ReadRegDword(key.Get(), name, number))
        text = std::to_wstring(number);
    else if ((type != REG_SZ && type != REG_EXPAND_SZ) || !ReadRegString(key.Get(), name, text))
        return Fail(FormatText(L"the value is neither a text nor a number (type %1)", IntToText(static_cast<int>(type))));
    std::string bytes = ToUtf8(text) + "\n";
    // All of it or a failing status: a caller never takes a part for the whole.
    if (fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || fflush(stdout) != 0)
        return Fail(L"cannot write the value");
    return 0;
}
