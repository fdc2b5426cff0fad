// "name" or "name:port" as the service's host settings spell it.
#pragma once

#include <string>

// False unless the value is a host name of letters, digits, '-', '.' and '_', optionally
// followed by ':' and a port from 1 to 65535. Without a port the port is 443.
bool SplitHostPort(const std::wstring& value, std::wstring& name, unsigned short& port);

// A configured host ("name" or "name:port"); fallback when it is empty or malformed.
std::wstring ConfiguredHost(const std::wstring& configured, const wchar_t* fallback);
