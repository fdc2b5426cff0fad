/*
 * Reads a multistatus body into a flat list of CDavResource. ParseMultistatus walks the responses,
 * ReadResponse the parts of each, ReadPropstat the groups with status 200, and ReadProperty the
 * single values; whatever is not found keeps the default set in CDavResource. ChecksumOf later
 * picks one type out of the word list that ChecksumsOf built.
 */
#include "protocol/webdav/multistatus.h"

#include "util/paths.h"
#include "xml/xml.h"

#include <cwchar>

// The properties asked for here and the names ReadProperty tests have to stay in step, namespaces
// included. The header's extern declaration gives this const array external linkage.
const char DAV_PROPFIND_BODY[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                 "<d:propfind xmlns:d=\"DAV:\" xmlns:oc=\"http://owncloud.org/ns\"><d:prop>"
                                 "<d:resourcetype/><d:getcontentlength/><d:getetag/><oc:checksums/><oc:fileid/>"
                                 "</d:prop></d:propfind>";

namespace
{
constexpr wchar_t SPACES[] = L" \t\r\n";

bool Is(const CXmlElement& e, const wchar_t* uri, const wchar_t* name)
{
    return e.element && GetLocalName(e) == name && GetNamespaceUri(e) == uri;
}

// The first child of the name, or the empty element.
CXmlElement ChildNamed(const CXmlElement& e, const wchar_t* uri, const wchar_t* name)
{
    for (const CXmlElement& child : Children(e))
        if (Is(child, uri, name))
            return child;
    return EmptyXmlElement();
}

std::wstring Trimmed(const std::wstring& text)
{
    size_t first = text.find_first_not_of(SPACES);
    // For " ab\r\n" first is 1 and the last kept character is at 2, so the length is 2 - 1 + 1 =
    // 2.
    return first == std::wstring::npos ? std::wstring() : text.substr(first, text.find_last_not_of(SPACES) - first + 1);
}

// "HTTP/1.1 404 Not Found" into 404; 0 for any other text.
DWORD StatusOf(const std::wstring& line)
{
    // Trimmed first, so that a leading blank is not taken for the one before the number. wcstol
    // stops at the blank after "404".
    std::wstring text = Trimmed(line);
    size_t space = text.find(L' ');
    if (space == std::wstring::npos)
        return 0;
    long status = wcstol(text.c_str() + space + 1, nullptr, 10);
    return status >= 100 && status <= 999 ? static_cast<DWORD>(status) : 0;
}

long long SizeOf(const std::wstring& text)
{
    std::wstring digits = Trimmed(text);
    // Eighteen digits always fit into a signed 64-bit number, nineteen may not. An empty file's
    // "0" gives 0, distinct from the -1 for unusable text.
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of(L"0123456789") != std::wstring::npos)
        return -1;
    return _wcstoi64(digits.c_str(), nullptr, 10);
}

// One "oc:checksum" element per checksum, or all of them in the element's own text.
std::wstring ChecksumsOf(const CXmlElement& property)
{
    std::wstring words;
    bool listed = false;
    for (const CXmlElement& child : Children(property))
        if (Is(child, OWNCLOUD_NAMESPACE, L"checksum"))
        {
            listed = true;
            std::wstring word = Trimmed(GetText(child));
            if (!word.empty())
                words += (words.empty() ? L"" : L" ") + word;
        }
    // Children "SHA1:ab" and "MD5:cd" give "SHA1:ab MD5:cd". Once a checksum element was seen, the
    // element's own text is ignored, even if no child held a word.
    return listed ? words : Trimmed(GetText(property));
}

void ReadProperty(const CXmlElement& property, CDavResource& resource)
{
    if (Is(property, DAV_NAMESPACE, L"resourcetype"))
        resource.collection = static_cast<bool>(ChildNamed(property, DAV_NAMESPACE, L"collection").element);
    else if (Is(property, DAV_NAMESPACE, L"getcontentlength"))
        resource.size = SizeOf(GetText(property));
    else if (Is(property, OWNCLOUD_NAMESPACE, L"checksums"))
        resource.checksums = ChecksumsOf(property);
    else if (Is(property, OWNCLOUD_NAMESPACE, L"fileid"))
        resource.fileId = !Trimmed(GetText(property)).empty();
}

void ReadPropstat(const CXmlElement& propstat, CDavResource& resource)
{
    // A response may hold several propstats; those with status 200 add to the same resource, the
    // others leave its defaults in place.
    if (StatusOf(GetText(ChildNamed(propstat, DAV_NAMESPACE, L"status"))) != 200)
        return;
    CXmlElement prop = ChildNamed(propstat, DAV_NAMESPACE, L"prop");
    for (const CXmlElement& property : Children(prop))
        ReadProperty(property, resource);
}

CDavResource ReadResponse(const CXmlElement& response)
{
    CDavResource resource;
    for (const CXmlElement& part : Children(response))
    {
        if (Is(part, DAV_NAMESPACE, L"href"))
            resource.href = Trimmed(GetText(part));
        else if (Is(part, DAV_NAMESPACE, L"status"))
            resource.status = StatusOf(GetText(part));
        else if (Is(part, DAV_NAMESPACE, L"propstat"))
            ReadPropstat(part, resource);
    }
    return resource;
}
} // namespace

bool ParseMultistatus(const std::string& body, std::vector<CDavResource>& resources)
{
    resources.clear();
    CXmlDocument doc;
    if (!LoadXml(doc, body) || !Is(doc.root, DAV_NAMESPACE, L"multistatus"))
        return false;
    for (const CXmlElement& response : Children(doc.root))
        if (Is(response, DAV_NAMESPACE, L"response"))
            resources.push_back(ReadResponse(response));
    // True even without a single response; Propfind tests for that itself.
    return true;
}

std::wstring ChecksumOf(const std::wstring& checksums, const wchar_t* type)
{
    std::wstring prefix = std::wstring(type) + L":";
    size_t start = checksums.find_first_not_of(SPACES);
    while (start != std::wstring::npos)
    {
        size_t end = checksums.find_first_of(SPACES, start);
        std::wstring word = checksums.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // In "SHA1:ab MD5:cd" the type "md5" makes the prefix "md5:", passes over the first word
        // and returns "cd". The colon keeps a type from matching a longer name that starts with
        // it, and a word with nothing after the colon is skipped.
        if (word.size() > prefix.size() && EqualsNoCase(word.substr(0, prefix.size()), prefix))
            return word.substr(prefix.size());
        start = end == std::wstring::npos ? end : checksums.find_first_not_of(SPACES, end);
    }
    return std::wstring();
}
