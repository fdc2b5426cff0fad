/*
 * Splits https links and encodes text for URLs, form bodies and header lines. Names and values of
 * a form both pass through UrlEncode, so a "&" or "=" inside them cannot be taken for a separator.
 */
#include "protocol/request/request_text.h"

#include "util/paths.h"
#include "util/text.h"

namespace
{
constexpr wchar_t HTTPS_SCHEME[] = L"https://";
constexpr size_t HTTPS_SCHEME_LENGTH = 8;

bool IsUnreserved(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
           c == '.';
}
} // namespace

bool SplitHttpsUrl(const std::wstring& url, std::wstring& host, std::wstring& objectName)
{
    host.clear();
    objectName.clear();
    if (!StartsWithNoCase(HTTPS_SCHEME, url) || url.size() <= HTTPS_SCHEME_LENGTH)
        return false;
    size_t slash = url.find(L'/', HTTPS_SCHEME_LENGTH);
    if (slash == std::wstring::npos)
    {
        host = url.substr(HTTPS_SCHEME_LENGTH);
    }
    else
    {
        host = url.substr(HTTPS_SCHEME_LENGTH, slash - HTTPS_SCHEME_LENGTH);
        objectName = url.substr(slash + 1);
    }
    if (host.empty())
        objectName.clear();
    return !host.empty();
}

std::string UrlEncode(const std::wstring& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // The bytes must be unsigned, or one above 127 would give a negative index into hex. "é" is C3
    // A9 in UTF-8 and becomes "%C3%A9".
    for (unsigned char c : ToUtf8(text))
    {
        if (IsUnreserved(c))
        {
            encoded += static_cast<char>(c);
        }
        else
        {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

void AppendFormField(std::string& body, const std::wstring& name, const std::wstring& value)
{
    if (!body.empty())
        body += '&';
    body += UrlEncode(name);
    body += '=';
    body += UrlEncode(value);
}

std::wstring HeaderLine(const wchar_t* name, const std::wstring& value)
{
    return std::wstring(name) + L": " + value + L"\n";
}
