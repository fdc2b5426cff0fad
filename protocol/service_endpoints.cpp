/*
 * Chooses the host of each service separately, so a malformed setting for one leaves the other as
 * configured.
 */
#include "protocol/service_endpoints.h"

#include "util/host_port.h"

std::wstring ConfiguredHost(const std::wstring& configured, const wchar_t* fallback)
{
    std::wstring name;
    unsigned short port = 0;
    // The split parts only prove the form; the port stays in the returned text.
    return SplitHostPort(configured, name, port) ? configured : fallback;
}

CServiceEndpoints ServiceEndpointsFor(const std::wstring& accountHost, const std::wstring& docsHost)
{
    return {ConfiguredHost(accountHost, SERVICE_DEFAULT_ACCOUNT_HOST),
            ConfiguredHost(docsHost, SERVICE_DEFAULT_DOCS_HOST)};
}
