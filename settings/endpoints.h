// Where the documents service lives: the account host (login) and the documents host.
// Each is "name" or "name:port", read from "AccountHost" and "DocsHost" under the settings
// key once at start-up. The record is never changed afterwards, which is what lets the
// upload worker read it without a lock.
#pragma once

#include <string>

struct CServiceEndpoints
{
    std::wstring accountHost;
    std::wstring docsHost;
};

// A missing, empty or malformed value stands for the service's own host.
void LoadServiceEndpoints();
const CServiceEndpoints& GetServiceEndpoints();
