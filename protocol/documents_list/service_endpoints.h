// Where the documents service lives: the account host (login) and the documents host, each
// "name" or "name:port". Every job carries its own copy, set before it starts and never
// changed while it runs, so the worker reads it without a lock.
#pragma once

#include "service_constants.h"

#include <string>

struct CServiceEndpoints
{
    std::wstring accountHost = SERVICE_DEFAULT_ACCOUNT_HOST;
    std::wstring docsHost = SERVICE_DEFAULT_DOCS_HOST;
};

// The configured hosts ("AccountHost" and "DocsHost" of the settings); an empty or
// malformed one stands for the service's own host.
CServiceEndpoints ServiceEndpointsFor(const std::wstring& accountHost, const std::wstring& docsHost);
