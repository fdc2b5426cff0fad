/*
 * Builds the program's texts and converts them between UTF-16 and byte encodings. The numbered
 * formatter scans its pattern once and copies arguments in as they are, so a percent sign inside
 * an argument is not expanded. The number functions go through the printf-style one. The
 * conversions ask the platform for the needed size before filling a buffer, and a failure gives
 * the same empty text as an empty input.
 */
#include "util/text.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

namespace
{
int PlaceholderNumber(wchar_t c)
{
    if (c >= L'1' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    // Placeholders start at 1, so zero can mean "not a placeholder"; "%0" ends here and stays as
    // written.
    return 0;
}
} // namespace

std::wstring FormatTextList(const wchar_t* format, std::initializer_list<const wchar_t*> args)
{
    std::wstring out;
    if (format == nullptr)
        return out;
    for (const wchar_t* p = format; *p != L'\0'; ++p)
    {
        if (*p != L'%')
        {
            out += *p;
            continue;
        }
        wchar_t c = p[1];
        // A percent sign at the very end is kept. The loop must end before the extra step below,
        // which would let it run past the terminator.
        if (c == L'\0')
        {
            out += L'%';
            break;
        }
        ++p;
        if (c == L'%')
        {
            out += L'%';
            continue;
        }
        // Only one character is read: "%12" is argument 1 followed by the character 2. With the
        // arguments "a" and "b", "%2-%1" gives "b-a" and "%3" gives "<null string>".
        int number = PlaceholderNumber(c);
        if (number == 0)
        {
            out += L'%';
            out += c;
            continue;
        }
        // A placeholder beyond the caller's list counts as a null argument.
        const wchar_t* argument = number <= static_cast<int>(args.size()) ? args.begin()[number - 1] : nullptr;
        out += argument != nullptr ? argument : L"<null string>";
    }
    return out;
}

std::wstring StringPrintf(const wchar_t* format, ...)
{
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    // The msvcrt function keeps the platform's rules for %s and %I64d, unlike the C99 one.
    _vsnwprintf(buffer, 1023, format, args);
    va_end(args);
    // _vsnwprintf writes no terminator when the result fills its 1023 characters, so the last
    // element is kept for one.
    buffer[1023] = L'\0';
    return buffer;
}

std::wstring IntToText(int value)
{
    return StringPrintf(L"%d", value);
}

std::wstring Int64ToText(long long value)
{
    return StringPrintf(L"%I64d", value);
}

std::wstring ToWide(const char* bytes, int count, UINT codePage)
{
    if (bytes == nullptr || count == 0 || count < -1)
        return std::wstring();
    int needed = MultiByteToWideChar(codePage, 0, bytes, count, nullptr, 0);
    if (needed <= 0)
        return std::wstring();
    std::vector<wchar_t> buffer(needed);
    if (MultiByteToWideChar(codePage, 0, bytes, count, buffer.data(), needed) <= 0)
        return std::wstring();
    // Stops at the first NUL, which also drops the terminator of a count of -1.
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    // The explicit length converts NULs inside the text too and adds no terminator to the bytes.
    int length = static_cast<int>(text.size());
    int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::string bytes(needed, '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), needed, nullptr, nullptr) <= 0)
        return std::string();
    return bytes;
}

bool IsWellFormedUtf16(const std::wstring& text)
{
    // The flag makes the platform return 0 for a lone surrogate instead of replacing it. Empty
    // text is tested first because a length of zero also returns 0.
    return text.empty() || WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr) > 0;
}

std::wstring ToUpper(const std::wstring& text)
{
    std::wstring upper = text;
    if (!upper.empty())
        CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return upper;
}

std::wstring GetControlText(HWND window)
{
    int length = GetWindowTextLengthW(window);
    // The reported length leaves out the terminator and may exceed the real text, hence the extra
    // element here and the cut at the first NUL below.
    std::vector<wchar_t> buffer(length + 1, L'\0');
    int read = GetWindowTextW(window, buffer.data(), length + 1);
    if (read <= 0)
        return std::wstring();
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

const std::wstring& EmptyText()
{
    // Built on the first call and kept until the program ends, so the reference outlives every
    // ordinary caller.
    static const std::wstring empty;
    return empty;
}
