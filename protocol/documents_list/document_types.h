// The file types that the documents service converts, with their size limits.
#pragma once

#include <string>

struct CDocumentType
{
    const wchar_t* extension; // upper case, without the dot
    const wchar_t* mimeType;
    long long maxSize; // -1: no limit
};

inline constexpr int DOCUMENT_TYPE_COUNT = 17;
extern const CDocumentType DocumentTypeTable[DOCUMENT_TYPE_COUNT];

// Whether a file may be queued for conversion. size -1 marks a file whose size is unknown,
// which passes every limit.
bool IsConvertible(const std::wstring& extension, long long size);
// "application/octet-stream" for every extension outside the table.
std::wstring GetContentType(const std::wstring& extension);
