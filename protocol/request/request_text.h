// The text forms that requests of every service share: https links, URL and form encoding,
// header lines.
#pragma once

#include <string>

// An "https://" link (scheme in any case) into host and object name. The host keeps a
// ":port"; the object name never begins with "/". False, both empty, for any other link.
bool SplitHttpsUrl(const std::wstring& url, std::wstring& host, std::wstring& objectName);

// UTF-8, then every byte but ASCII letters, digits, "-", "_" and "." as "%XX" (a space is %20).
std::string UrlEncode(const std::wstring& text);
// Appends "&" (unless the body is empty), then name=value, both URL-encoded.
void AppendFormField(std::string& body, const std::wstring& name, const std::wstring& value);

// "Name: value\n", of any length.
std::wstring HeaderLine(const wchar_t* name, const std::wstring& value);
