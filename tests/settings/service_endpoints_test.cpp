/*
 * Loads the service hosts from a private registry and checks that a well-formed host, with or
 * without a port, is taken, and that a missing, empty or malformed one gives way to the default.
 */
#include "settings/endpoints.h"
#include "tests/settings/registry_fixture.h"

TEST_F(SettingsRegistry, ServiceHostsFallBackToTheServiceWhenMissingOrMalformed)
{
    LoadServiceEndpoints();
    EXPECT_EQ(GetServiceEndpoints().accountHost, L"www.google.com");
    EXPECT_EQ(GetServiceEndpoints().docsHost, L"docs.google.com");

    // Port 99999 is above the highest port, 65535, and a host may not carry a scheme.
    struct Case
    {
        const wchar_t* stored;
        const wchar_t* expected;
    } cases[] = {
        {L"localhost:8443", L"localhost:8443"},
        {L"docs.example.org", L"docs.example.org"},
        {L"", L"docs.google.com"},
        {L"localhost:99999", L"docs.google.com"},
        {L"https://localhost", L"docs.google.com"},
    };
    for (const Case& c : cases)
    {
        PutString(L"DocsHost", c.stored);
        // A valid second host in each row shows that a bad DocsHost leaves AccountHost alone.
        PutString(L"AccountHost", L"accounts.local:444");
        LoadServiceEndpoints();
        EXPECT_EQ(GetServiceEndpoints().docsHost, c.expected) << c.stored;
        EXPECT_EQ(GetServiceEndpoints().accountHost, L"accounts.local:444");
    }
}
