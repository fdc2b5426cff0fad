#include "protocol/documents_list/failures.h"

#include "xml/xml.h"

bool ParseServiceError(const std::string& reply, std::wstring& message, std::wstring& detail)
{
    CXmlDocument doc;
    if (LoadXml(doc, reply) && GetTagName(doc.root) == L"errors")
    {
        CXmlElement error = SelectChild(doc.root, L"error");
        if (error.element)
        {
            message = SelectChildText(error, L"code");
            detail = SelectChildText(error, L"internalReason");
            return true;
        }
    }
    message.clear();
    detail.clear();
    return false;
}

void DescribeFailedReply(const std::string& reply, DWORD status, CJobResult& result)
{
    if (!ParseServiceError(reply, result.message, result.detail))
        result.message = HttpStatusText(status);
}
