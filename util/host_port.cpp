/*
 * Splits a host setting at its first colon and checks both halves. The outputs are written only
 * once the whole value has passed, so a refused value leaves them as they were. The fallback
 * function uses the split purely as a test and returns the configured text unchanged, port
 * included.
 */
#include "util/host_port.h"


namespace
{
bool IsHostCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'.' || c == L'_';
}
} // namespace

bool SplitHostPort(const std::wstring& value, std::wstring& name, unsigned short& port)
{
    size_t colon = value.find(L':');
    std::wstring host = value.substr(0, colon);
    if (host.empty())
        return false;
    for (wchar_t c : host)
        if (!IsHostCharacter(c))
            return false;

    unsigned long number = 443;
    if (colon != std::wstring::npos)
    {
        std::wstring digits = value.substr(colon + 1);
        // Five digits keep the number at 99999 or below, so it cannot overflow before the range
        // test.
        if (digits.empty() || digits.size() > 5)
            return false;
        number = 0;
        for (wchar_t c : digits)
        {
            if (c < L'0' || c > L'9')
                return false;
            number = number * 10 + (c - L'0');
        }
        if (number < 1 || number > 65535)
            return false;
    }
    name = host;
    port = static_cast<unsigned short>(number);
    return true;
}

std::wstring ConfiguredHost(const std::wstring& configured, const wchar_t* fallback)
{
    std::wstring name;
    unsigned short port = 0;
    return SplitHostPort(configured, name, port) ? configured : fallback;
}
