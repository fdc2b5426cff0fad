/*
 * Takes Windows path texts apart and compares texts without regard to case. The path functions
 * work on the characters alone and never ask the disk. Both extension functions share one search
 * for the dot, so they agree on which paths have an extension.
 */
#include "util/paths.h"

namespace
{
// The position of the extension's dot, or npos when the last element has none.
size_t ExtensionDot(const std::wstring& path)
{
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return dot;
    // In "C:\a.b\c" the last dot belongs to a folder, so the path has no extension.
    if (path.find(L'\\', dot) != std::wstring::npos)
        return std::wstring::npos;
    return dot;
}
} // namespace

std::wstring DirectoryOf(const std::wstring& path)
{
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring WithoutTrailingSeparators(std::wstring path)
{
    // "C:\\" loses one backslash and stops at "C:\", since "C:" alone would mean the drive's
    // current folder.
    auto driveRoot = [&path] { return path.size() == 3 && path[1] == L':'; };
    while (path.size() > 1 && path.back() == L'\\' && !driveRoot())
        path.pop_back();
    return path;
}

std::wstring FileNameOf(const std::wstring& path)
{
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool ExtensionOf(const std::wstring& path, std::wstring& extension)
{
    size_t dot = ExtensionDot(path);
    if (dot == std::wstring::npos)
    {
        extension.clear();
        return false;
    }
    extension = path.substr(dot + 1);
    return true;
}

std::wstring StripExtension(const std::wstring& path)
{
    size_t dot = ExtensionDot(path);
    // The dot goes too: "C:\a.txt" becomes "C:\a", and a bare ".cfg" becomes empty.
    return dot == std::wstring::npos ? path : path.substr(0, dot);
}

int SplitPath(const std::wstring& path, std::vector<std::wstring>& pieces)
{
    pieces.clear();
    size_t start = 0;
    // After a trailing backslash start equals the size; that last round finds an empty piece and
    // adds nothing. "C:\\a\" gives "C:" and "a".
    while (start <= path.size())
    {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start)
            pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return static_cast<int>(pieces.size());
}

bool StartsWithNoCase(const std::wstring& prefix, const std::wstring& text)
{
    if (text.size() < prefix.size())
        return false;
    return lstrcmpiW(text.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b)
{
    // The lengths are compared as well because a locale comparison can ignore some characters and
    // call texts of different length equal.
    return a.size() == b.size() && lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

std::string NoCaseKey(const std::wstring& text)
{
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    int length = static_cast<int>(text.size());
    int size = LCMapStringW(LOCALE_USER_DEFAULT, flags, text.c_str(), length, nullptr, 0);
    std::string key(size > 0 ? size : 0, '\0');
    // With LCMAP_SORTKEY the size counts bytes, not wide characters, so the key is a byte string
    // and the cast only suits the parameter's type.
    if (size > 0)
        LCMapStringW(LOCALE_USER_DEFAULT, flags, text.c_str(), length, reinterpret_cast<wchar_t*>(key.data()), size);
    return key;
}
