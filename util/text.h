// Text operations shared by every subsystem. Text inside the program is UTF-16;
// byte texts (UTF-8, ANSI) appear only at the edges.
#pragma once

#include <windows.h>
#include <initializer_list>
#include <string>

// Numbered placeholders %1..%9 and %A..%F (10..15); "%%" is a percent sign.
// Every text that the user sees passes through here.
std::wstring FormatTextList(const wchar_t* format, std::initializer_list<const wchar_t*> args);

inline const wchar_t* FormatArgument(const wchar_t* text) { return text; }
inline const wchar_t* FormatArgument(const std::wstring& text) { return text.c_str(); }

template <typename... Args>
std::wstring FormatText(const wchar_t* format, const Args&... args)
{
    static_assert(sizeof...(Args) <= 15, "FormatText refers to at most 15 arguments");
    return FormatTextList(format, {FormatArgument(args)...});
}

// The platform's wide printf rules ("%s" takes a wide text, "%I64d" a 64-bit number);
// the result is cut to 1023 characters.
std::wstring StringPrintf(const wchar_t* format, ...);

std::wstring IntToText(int value);
std::wstring Int64ToText(long long value);

// count -1 means up to the first zero byte; a failed conversion gives the empty text.
std::wstring ToWide(const char* bytes, int count, UINT codePage);
std::string ToUtf8(const std::wstring& text);
// Whether the text is well-formed UTF-16: a surrogate without its partner (legal in NTFS
// names) has no UTF-8 form and would become U+FFFD.
bool IsWellFormedUtf16(const std::wstring& text);

std::wstring ToUpper(const std::wstring& text);
std::wstring GetControlText(HWND window);

// One shared empty text for callers that must hand out a reference.
const std::wstring& EmptyText();
