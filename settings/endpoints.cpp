/*
 * Holds one process-wide record of the two service hosts, which starts with the built-in hosts and
 * is refilled from the registry by the load call.
 */
#include "settings/endpoints.h"

#include "service_constants.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "util/host_port.h"
#include "util/scoped.h"

namespace
{
CServiceEndpoints endpoints = {SERVICE_DEFAULT_ACCOUNT_HOST, SERVICE_DEFAULT_DOCS_HOST};

std::wstring ReadHost(HKEY key, const wchar_t* name, const wchar_t* fallback)
{
    std::wstring value;
    std::wstring hostName;
    unsigned short port = 0;
    // The split serves only as a check: its name and port are dropped, and a value such as
    // "name:8080" is returned whole.
    if (key != nullptr && ReadRegString(key, name, value) && SplitHostPort(value, hostName, port))
        return value;
    return fallback;
}
} // namespace

void LoadServiceEndpoints()
{
    CRegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
        key.Reset();
    endpoints.accountHost = ReadHost(key.Get(), L"AccountHost", SERVICE_DEFAULT_ACCOUNT_HOST);
    endpoints.docsHost = ReadHost(key.Get(), L"DocsHost", SERVICE_DEFAULT_DOCS_HOST);
}

const CServiceEndpoints& GetServiceEndpoints()
{
    return endpoints;
}
