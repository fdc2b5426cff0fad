#include "protocol/service_endpoints.h"

#include "util/host_port.h"

namespace
{
std::wstring HostOrDefault(const std::wstring& configured, const wchar_t* fallback)
{
    std::wstring name;
    unsigned short port = 0;
    return SplitHostPort(configured, name, port) ? configured : fallback;
}
} // namespace

CServiceEndpoints ServiceEndpointsFor(const std::wstring& accountHost, const std::wstring& docsHost)
{
    return {HostOrDefault(accountHost, SERVICE_DEFAULT_ACCOUNT_HOST),
            HostOrDefault(docsHost, SERVICE_DEFAULT_DOCS_HOST)};
}
