// WebDAV jobs run for real: against the private Apache of with-webdav.sh (a stock RFC 4918
// server without checksums), or against the emulator's WebDAV side (Nextcloud's properties,
// its sign-in and the faults), each test in a clean served folder, the back-off shortened.
#pragma once

#include "protocol/webdav/dav_address.h"
#include "tests/engine/job_fixture.h"
#include "tests/support/webdav_server.h"

#include <stdexcept>
#include <string>

class WebDavJobTest : public UploadJobTest
{
protected:
    void SetUp() override
    {
        UploadJobTest::SetUp();
        server.Clear();
        // A hundredth of the program's back-off.
        job.policy.backoffUnitMs = 10;
    }

    void TearDown() override
    {
        job.policy = CRetryPolicy();
        UploadJobTest::TearDown();
    }

    static CWebDavAccount Account(const std::wstring& address, const std::wstring& user, const std::wstring& password)
    {
        CWebDavAccount account{{}, user, password};
        if (ParseDavAddress(address, account.endpoint) != DAV_ADDRESS_OK)
            throw std::runtime_error("not a WebDAV address");
        return account;
    }
    CWebDavAccount ApacheAccount() const { return Account(server.Url(), server.User(), server.Password()); }

    // A job of the account to its end; the cache comes back as the window keeps it.
    CJobRun Upload(const CWebDavAccount& account, const std::wstring& path, const std::wstring& remotePath,
                   CFolderCache* cache = nullptr, const std::wstring& folderId = L"")
    {
        Start(Request(account, folderId, path, remotePath), cache);
        return Collect(false, cache);
    }
    CJobRun UploadToApache(const std::wstring& path, const std::wstring& remotePath, CFolderCache* cache = nullptr)
    {
        return Upload(ApacheAccount(), path, remotePath, cache);
    }

    // How many of Apache's logged requests begin with the text ("PUT ", "GET /dav/A/").
    size_t Count(const std::string& prefix) const
    {
        size_t count = 0;
        for (const std::string& request : server.Requests())
            count += request.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // The logged requests, one a line, for a failure's message.
    std::string Logged() const
    {
        std::string lines;
        for (const std::string& request : server.Requests())
            lines += "\n  " + request;
        return lines;
    }

    CWebDavServer server;
};
