#include "protocol/documents_list/service_endpoints.h"

#include <gtest/gtest.h>

#include <string>

TEST(ServiceEndpoints, ConfiguredHostsFallBackToTheServiceWhenEmptyOrMalformed)
{
    CServiceEndpoints service;
    EXPECT_EQ(service.accountHost, L"www.google.com");
    EXPECT_EQ(service.docsHost, L"docs.google.com");

    struct Case
    {
        const wchar_t* configured;
        bool kept;
    } cases[] = {
        {L"localhost:8443", true},   {L"docs.example.org", true},   {L"", false},
        {L"localhost:99999", false}, {L"https://localhost", false},
    };
    for (const Case& c : cases)
    {
        CServiceEndpoints endpoints = ServiceEndpointsFor(c.configured, c.configured);
        EXPECT_EQ(endpoints.accountHost, c.kept ? c.configured : L"www.google.com") << c.configured;
        EXPECT_EQ(endpoints.docsHost, c.kept ? c.configured : L"docs.google.com") << c.configured;
    }

    // Each host stands on its own.
    CServiceEndpoints mixed = ServiceEndpointsFor(L"accounts.local:444", L"");
    EXPECT_EQ(mixed.accountHost, L"accounts.local:444");
    EXPECT_EQ(mixed.docsHost, L"docs.google.com");
}
