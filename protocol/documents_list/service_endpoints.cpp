#include "protocol/documents_list/service_endpoints.h"

#include "util/host_port.h"

CServiceEndpoints ServiceEndpointsFor(const std::wstring& accountHost, const std::wstring& docsHost)
{
    return {ConfiguredHost(accountHost, SERVICE_DEFAULT_ACCOUNT_HOST),
            ConfiguredHost(docsHost, SERVICE_DEFAULT_DOCS_HOST)};
}
