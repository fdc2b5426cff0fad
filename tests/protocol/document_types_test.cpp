/*
 * Pins two lookups by file extension: up to which size a file may be converted, and which content
 * type the extension maps to.
 */
#include "protocol/documents_list/document_types.h"

#include <gtest/gtest.h>

// A limit is inclusive: TXT passes at 512000 bytes and fails at 512001. A size of -1 passes for
// the limited types TXT and PPS, while the empty extension is refused even then, so the extension
// is decided apart from the size.
TEST(DocumentTypes, LimitsAreExactByteCounts)
{
    struct Case
    {
        const wchar_t* extension;
        long long size;
        bool convertible;
    } cases[] = {
        {L"TXT", 512000, true},     {L"TXT", 512001, false},     {L"txt", 0, true},
        {L"HTM", 512000, true},     {L"HTML", 524288, false},    {L"CSV", 1048576, true},
        {L"csv", 1048577, false},   {L"PPS", 10485760, true},    {L"PPS", 10485761, false},
        {L"ppt", 10485761, false},  {L"PDF", 5000000000LL, true}, {L"Doc", 1LL << 40, true},
        {L"ODS", 1048577, false},   {L"ODT", 1LL << 33, true},   {L"TXT", -1, true},
        {L"PPS", -1, true},         {L"XLSM", 10, false},        {L"JPG", 10, false},
        {L"", 10, false},           {L"", -1, false},            {L"XLSX", 1048576, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsConvertible(c.extension, c.size), c.convertible) << c.extension << L" " << c.size;
}

// Letter case makes no difference. An extension without a type of its own, such as XLSM, jpg or
// the empty one, falls back to application/octet-stream instead of failing.
TEST(DocumentTypes, ContentTypeByExtensionInAnyCase)
{
    struct Case
    {
        const wchar_t* extension;
        const wchar_t* mimeType;
    } cases[] = {
        {L"pdf", L"application/pdf"},
        {L"Pdf", L"application/pdf"},
        {L"PDF", L"application/pdf"},
        {L"ppt", L"application/vnd.ms-powerpoint"},
        {L"PPS", L"application/vnd.ms-powerpoint"},
        {L"tab", L"text/tab-separated-values"},
        {L"TSV", L"text/tab-separated-values"},
        {L"htm", L"text/html"},
        {L"html", L"text/html"},
        {L"ods", L"application/x-vnd.oasis.opendocument.spreadsheet"},
        {L"odt", L"application/vnd.oasis.opendocument.text"},
        {L"XLSM", L"application/octet-stream"},
        {L"jpg", L"application/octet-stream"},
        {L"", L"application/octet-stream"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetContentType(c.extension), c.mimeType) << c.extension;
}
