#include "protocol/documents_list/document_types.h"

#include "util/text.h"

#include <cwchar>
#include <map>

const CDocumentType DocumentTypeTable[DOCUMENT_TYPE_COUNT] = {
    {L"CSV", L"text/csv", 1048576},
    {L"TSV", L"text/tab-separated-values", 1048576},
    {L"TAB", L"text/tab-separated-values", 1048576},
    {L"HTML", L"text/html", 512000},
    {L"HTM", L"text/html", 512000},
    {L"DOC", L"application/msword", -1},
    {L"DOCX", L"application/vnd.openxmlformats-officedocument.wordprocessingml.document", -1},
    {L"ODS", L"application/x-vnd.oasis.opendocument.spreadsheet", 1048576},
    {L"ODT", L"application/vnd.oasis.opendocument.text", -1},
    {L"RTF", L"application/rtf", -1},
    {L"SXW", L"application/vnd.sun.xml.writer", -1},
    {L"TXT", L"text/plain", 512000},
    {L"XLS", L"application/vnd.ms-excel", 1048576},
    {L"XLSX", L"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 1048576},
    {L"PDF", L"application/pdf", -1},
    {L"PPT", L"application/vnd.ms-powerpoint", 10485760},
    {L"PPS", L"application/vnd.ms-powerpoint", 10485760},
};

namespace
{
// Built during static initialisation and only read afterwards, so no thread needs a lock.
const std::map<std::wstring, std::wstring> ContentTypeMap = [] {
    std::map<std::wstring, std::wstring> map;
    for (const CDocumentType& type : DocumentTypeTable)
        map.emplace(type.extension, type.mimeType);
    return map;
}();
} // namespace

bool IsConvertible(const std::wstring& extension, long long size)
{
    for (const CDocumentType& type : DocumentTypeTable)
    {
        if (_wcsicmp(extension.c_str(), type.extension) != 0)
            continue;
        return size == -1 || type.maxSize == -1 || size <= type.maxSize;
    }
    return false;
}

std::wstring GetContentType(const std::wstring& extension)
{
    auto found = ContentTypeMap.find(ToUpper(extension));
    return found != ContentTypeMap.end() ? found->second : L"application/octet-stream";
}
