#include "protocol/documents_list/framing.h"

#include "util/scoped.h"
#include "util/text.h"
#include "xml/xml.h"

namespace
{
constexpr char XML_DECLARATION[] = "<?xml version='1.0' encoding='UTF-8'?>";
} // namespace

std::wstring BuildRequestHeaders(const std::wstring& token, const wchar_t* contentType, long long contentLength,
                                 const std::wstring& host)
{
    std::wstring headers = HeaderLine(L"Host", host);
    if (!token.empty())
        headers += HeaderLine(L"Authorization", L"GoogleLogin auth=" + token);
    headers += HeaderLine(L"GData-Version", L"3.0");
    if (contentType != nullptr)
    {
        if (contentLength > 0)
            headers += HeaderLine(L"Content-Length", Int64ToText(contentLength));
        headers += HeaderLine(L"Content-Type", contentType);
    }
    return headers;
}

long long WriteXmlBody(std::ostream& stream, IXMLDOMDocument* document)
{
    CBstr xml;
    HRESULT hr = document->get_xml(xml.Put());
    if (FAILED(hr))
        throw msxml_exception("IXMLDOMDocument::get_xml", hr);
    std::string utf8 = ToUtf8(std::wstring(xml.Get() != nullptr ? xml.Get() : L"", SysStringLen(xml.Get())));
    stream.write(XML_DECLARATION, sizeof(XML_DECLARATION) - 1);
    stream.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
    return static_cast<long long>(sizeof(XML_DECLARATION) - 1 + utf8.size());
}

bool ReadReplyValue(const std::string& reply, const char* name, std::wstring& value)
{
    std::string key = std::string(name) + "=";
    size_t start;
    if (reply.compare(0, key.size(), key) == 0)
    {
        start = key.size();
    }
    else
    {
        size_t found = reply.find("\n" + key);
        if (found == std::string::npos)
        {
            value.clear();
            return false;
        }
        start = found + 1 + key.size();
    }
    size_t end = reply.find('\n', start);
    if (end == std::string::npos)
        end = reply.size();
    if (end > start && reply[end - 1] == '\r')
        --end;
    value = ToWide(reply.data() + start, static_cast<int>(end - start), CP_ACP);
    return true;
}
