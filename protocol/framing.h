// What the requests of the protocol have in common: links, URL and form encoding, the
// standard header block, XML bodies and the login's plain-text reply fields.
#pragma once

#include <msxml.h>

#include <ostream>
#include <string>

// An "https://" link (scheme in any case) into host and object name. The host keeps a
// ":port"; the object name never begins with "/". False, both empty, for any other link.
bool SplitHttpsUrl(const std::wstring& url, std::wstring& host, std::wstring& objectName);

// UTF-8, then every byte but ASCII letters, digits, "-", "_" and "." as "%XX" (a space is %20).
std::string UrlEncode(const std::wstring& text);
// Appends "&" (unless the body is empty), then name=value, both URL-encoded.
void AppendFormField(std::string& body, const std::wstring& name, const std::wstring& value);

// Host, Authorization (only with a token) and GData-Version; with a content type also
// Content-Length (only when above 0) and Content-Type. Every line is "Name: value\n", of
// any length.
std::wstring BuildRequestHeaders(const std::wstring& token, const wchar_t* contentType, long long contentLength,
                                 const std::wstring& host);
std::wstring HeaderLine(const wchar_t* name, const std::wstring& value);

// The XML declaration and the document's text in UTF-8; returns the number of bytes written.
long long WriteXmlBody(std::ostream& stream, IXMLDOMDocument* document);

// The value of the first line "name=value" (at the start of the reply or after a line feed),
// up to the next line feed (less one carriage return before it), from the ANSI code page.
// False, value empty, when there is none.
bool ReadReplyValue(const std::string& reply, const char* name, std::wstring& value);
