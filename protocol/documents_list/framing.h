// What the requests of the Documents List protocol have in common: the standard header
// block, XML bodies and the login's plain-text reply fields; and the text forms every
// service shares.
#pragma once

#include "protocol/request/request_text.h"

#include <msxml.h>

#include <ostream>
#include <string>

// Host, Authorization (only with a token) and GData-Version; with a content type also
// Content-Length (only when above 0) and Content-Type. Every line is "Name: value\n", of
// any length.
std::wstring BuildRequestHeaders(const std::wstring& token, const wchar_t* contentType, long long contentLength,
                                 const std::wstring& host);

// The XML declaration and the document's text in UTF-8; returns the number of bytes written.
long long WriteXmlBody(std::ostream& stream, IXMLDOMDocument* document);

// The value of the first line "name=value" (at the start of the reply or after a line feed),
// up to the next line feed (less one carriage return before it), from the ANSI code page.
// False, value empty, when there is none.
bool ReadReplyValue(const std::string& reply, const char* name, std::wstring& value);
