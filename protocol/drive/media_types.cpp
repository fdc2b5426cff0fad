#include "protocol/drive/media_types.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwchar>

namespace
{
struct CMediaType
{
    const wchar_t* extension;
    const wchar_t* type;
};

// The registered types (IANA) of the extensions users upload most; the system's own
// associations vary with what is installed, so they only fill in for the rest.
constexpr CMediaType MEDIA_TYPES[] = {
    {L"7z", L"application/x-7z-compressed"},
    {L"avi", L"video/x-msvideo"},
    {L"bmp", L"image/bmp"},
    {L"csv", L"text/csv"},
    {L"doc", L"application/msword"},
    {L"docx", L"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {L"dot", L"application/msword"},
    {L"dotx", L"application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {L"epub", L"application/epub+zip"},
    {L"gif", L"image/gif"},
    {L"gz", L"application/gzip"},
    {L"heic", L"image/heic"},
    {L"htm", L"text/html"},
    {L"html", L"text/html"},
    {L"ico", L"image/vnd.microsoft.icon"},
    {L"jpeg", L"image/jpeg"},
    {L"jpg", L"image/jpeg"},
    {L"js", L"text/javascript"},
    {L"json", L"application/json"},
    {L"md", L"text/markdown"},
    {L"mov", L"video/quicktime"},
    {L"mp3", L"audio/mpeg"},
    {L"mp4", L"video/mp4"},
    {L"odg", L"application/vnd.oasis.opendocument.graphics"},
    {L"odp", L"application/vnd.oasis.opendocument.presentation"},
    {L"ods", L"application/vnd.oasis.opendocument.spreadsheet"},
    {L"odt", L"application/vnd.oasis.opendocument.text"},
    {L"ogg", L"audio/ogg"},
    {L"pdf", L"application/pdf"},
    {L"png", L"image/png"},
    {L"pps", L"application/vnd.ms-powerpoint"},
    {L"ppsx", L"application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
    {L"ppt", L"application/vnd.ms-powerpoint"},
    {L"pptx", L"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {L"rar", L"application/vnd.rar"},
    {L"rtf", L"application/rtf"},
    {L"svg", L"image/svg+xml"},
    {L"tab", L"text/tab-separated-values"},
    {L"tif", L"image/tiff"},
    {L"tiff", L"image/tiff"},
    {L"tsv", L"text/tab-separated-values"},
    {L"txt", L"text/plain"},
    {L"wav", L"audio/wav"},
    {L"webp", L"image/webp"},
    {L"wmv", L"video/x-ms-wmv"},
    {L"xls", L"application/vnd.ms-excel"},
    {L"xlsx", L"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {L"xml", L"application/xml"},
    {L"zip", L"application/zip"},
};

bool IsTokenCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           wcschr(L"!#$%&'*+-.^_`|~", c) != nullptr;
}

// "type/subtype", both tokens (RFC 9110, section 8.3.1): what any program may have written
// into the registry goes into a header line only in that form.
bool IsMediaType(const std::wstring& text)
{
    size_t slash = text.find(L'/');
    if (slash == 0 || slash == std::wstring::npos || slash + 1 == text.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != slash && !IsTokenCharacter(text[i]))
            return false;
    return true;
}

// The system's type for ".ext"; empty when it has none of that form.
std::wstring SystemMediaType(const std::wstring& extension)
{
    wchar_t type[256] = {};
    DWORD length = static_cast<DWORD>(std::size(type));
    std::wstring dotted = L"." + extension;
    if (FAILED(AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_CONTENTTYPE, dotted.c_str(), nullptr, type, &length)) ||
        !IsMediaType(type))
        return std::wstring();
    return type;
}
} // namespace

std::wstring MediaTypeOf(const std::wstring& extension)
{
    if (extension.empty())
        return L"application/octet-stream";
    for (const CMediaType& known : MEDIA_TYPES)
        if (_wcsicmp(known.extension, extension.c_str()) == 0)
            return known.type;
    std::wstring system = SystemMediaType(extension);
    return system.empty() ? L"application/octet-stream" : system;
}
