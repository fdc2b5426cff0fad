#include "tests/support/service_fixture.h"

#include "protocol/documents_list/login.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "util/scoped.h"

#include <stdexcept>

void PointServiceAt(const std::wstring& accountHost, const std::wstring& docsHost)
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key)
        throw std::runtime_error("cannot write the service hosts");
    WriteRegString(key.Get(), L"AccountHost", accountHost);
    WriteRegString(key.Get(), L"DocsHost", docsHost);
}

std::wstring ServiceTest::LoginToken()
{
    CDocumentsJob job(endpoints);
    std::wstring token;
    if (!Login(job, EMULATOR_ACCOUNT, EMULATOR_PASSWORD, token))
        throw std::runtime_error("the test account cannot log in");
    return token;
}

// Titles are compared whole. If several documents share one, the first in the emulator's order is
// returned.
CJson ServiceTest::StoredDocument(const std::wstring& title)
{
    CJson state = emulator.State(EMULATOR_ACCOUNT);
    for (const CJson& document : state["documents"].AsArray())
        if (document["title"].AsWide() == title)
            return document;
    return CJson();
}
