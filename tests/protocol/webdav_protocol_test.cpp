#include "protocol/webdav/dav_address.h"
#include "protocol/webdav/dav_request.h"
#include "protocol/webdav/login_flow.h"
#include "protocol/webdav/multistatus.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <objbase.h>

namespace
{
// Every test reads replies through the platform's XML DOM.
class WebDavProtocolTest : public testing::Test
{
protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
};

CDavEndpoint Endpoint(const wchar_t* address)
{
    CDavEndpoint endpoint;
    EXPECT_EQ(ParseDavAddress(address, endpoint), DAV_ADDRESS_OK) << ToUtf8(address);
    return endpoint;
}
} // namespace

TEST(DavAddress, TheAddressRule)
{
    struct Case
    {
        const wchar_t* address;
        int outcome;
        bool secure;
        const wchar_t* host;
        const wchar_t* folderPath;
    } cases[] = {
        {L"https://cloud.example.com/remote.php/dav/files/jane/", DAV_ADDRESS_OK, true, L"cloud.example.com:443",
         L"/remote.php/dav/files/jane/"},
        // The slash a folder's address needs is added; encoded or not, a name is encoded once.
        {L"  https://nas.local:8443/dav  ", DAV_ADDRESS_OK, true, L"nas.local:8443", L"/dav/"},
        {L"HTTPS://host/My Files//Caf\u00e9/", DAV_ADDRESS_OK, true, L"host:443", L"/My%20Files/Caf%C3%A9/"},
        {L"https://host/remote.php/dav/files/jane%40example.com/", DAV_ADDRESS_OK, true, L"host:443",
         L"/remote.php/dav/files/jane%40example.com/"},
        {L"https://host", DAV_ADDRESS_OK, true, L"host:443", L"/"},
        {L"http://localhost:8080/dav/", DAV_ADDRESS_OK, false, L"localhost:8080", L"/dav/"},
        {L"http://127.0.0.1/dav/", DAV_ADDRESS_OK, false, L"127.0.0.1:80", L"/dav/"},
        {L"http://cloud.example.com/dav/", DAV_ADDRESS_PLAIN_HTTP, true, L"", L""},
        {L"http://192.168.1.5/dav/", DAV_ADDRESS_PLAIN_HTTP, true, L"", L""},
        // A password in the address would be stored in the clear.
        {L"https://jane:secret@host/dav/", DAV_ADDRESS_MALFORMED, true, L"", L""},
        {L"https://host/dav/?x=1", DAV_ADDRESS_MALFORMED, true, L"", L""},
        {L"https://host/dav/#top", DAV_ADDRESS_MALFORMED, true, L"", L""},
        {L"https://host/dav/../etc/", DAV_ADDRESS_MALFORMED, true, L"", L""},
        {L"https://host/dav/%2e%2e/", DAV_ADDRESS_MALFORMED, true, L"", L""},
        {L"https://host/a%00b/", DAV_ADDRESS_MALFORMED, true, L"", L""},
        {L"https://host:99999/dav/", DAV_ADDRESS_MALFORMED, true, L"", L""},
        {L"https://[::1]/dav/", DAV_ADDRESS_MALFORMED, true, L"", L""},
        {L"ftp://host/dav/", DAV_ADDRESS_MALFORMED, true, L"", L""},
        {L"host/dav/", DAV_ADDRESS_MALFORMED, true, L"", L""},
        {L"", DAV_ADDRESS_MALFORMED, true, L"", L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8(c.address));
        CDavEndpoint endpoint;
        EXPECT_EQ(ParseDavAddress(c.address, endpoint), c.outcome);
        EXPECT_EQ(endpoint.secure, c.secure);
        EXPECT_EQ(endpoint.host, c.host);
        EXPECT_EQ(endpoint.folderPath, c.folderPath);
    }
}

TEST(DavAddress, MemberPathsEncodeEachNameWhole)
{
    struct Case
    {
        const wchar_t* name;
        bool folder;
        const wchar_t* path;
    } cases[] = {
        {L"report.doc", false, L"/dav/report.doc"},
        {L"A b", true, L"/dav/A%20b/"},
        {L"50% #1 'draft' & co", false, L"/dav/50%25%20%231%20%27draft%27%20%26%20co"},
        {L"\u65e5\u672c", true, L"/dav/%E6%97%A5%E6%9C%AC/"},
        // A name never reaches outside its folder.
        {L"a/b", false, L"/dav/a%2Fb"},
        {L"..", true, L"/dav/../"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DavMemberPath(L"/dav/", c.name, c.folder), c.path) << ToUtf8(c.name);
}

TEST(DavAddress, HrefsDecodeIntoSegments)
{
    CDavEndpoint endpoint = Endpoint(L"https://localhost:8443/dav/");
    struct Case
    {
        const wchar_t* href;
        bool accepted;
        std::vector<std::wstring> segments;
    } cases[] = {
        {L"/dav/A%20b/", true, {L"dav", L"A b"}},
        // Apache's lower-case escapes and the characters it leaves as they are.
        {L"/dav/%e6%97%a5/it's%20&amp;%25", true, {L"dav", L"\u65e5", L"it's &amp;%"}},
        {L"https://localhost:8443/dav/x", true, {L"dav", L"x"}},
        {L"https://LOCALHOST:8443/dav/x/", true, {L"dav", L"x"}},
        {L"https://localhost/dav/x", false, {}},
        {L"https://elsewhere.example:8443/dav/x", false, {}},
        {L"http://localhost:8443/dav/x", false, {}},
        {L"/dav/a%00b", false, {}},
        {L"dav/x", false, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::wstring> segments;
        EXPECT_EQ(DavPathSegments(endpoint, c.href, segments), c.accepted) << ToUtf8(c.href);
        if (c.accepted)
        {
            EXPECT_EQ(segments, c.segments) << ToUtf8(c.href);
        }
    }
}

TEST(DavAddress, NextcloudRootAndAbsoluteAddresses)
{
    std::wstring root;
    EXPECT_TRUE(NextcloudRootPath(Endpoint(L"https://cloud.example.com/remote.php/dav/files/jane/"), root));
    EXPECT_EQ(root, L"/");
    EXPECT_TRUE(NextcloudRootPath(Endpoint(L"https://example.com/nextcloud/remote.php/webdav"), root));
    EXPECT_EQ(root, L"/nextcloud/");
    EXPECT_FALSE(NextcloudRootPath(Endpoint(L"https://example.com/dav/"), root));
    EXPECT_EQ(root, L"");

    CDavEndpoint local = Endpoint(L"http://localhost:8080/remote.php/dav/files/jane/");
    EXPECT_EQ(DavAddressOf(local, L"/index.php/login/v2"), L"http://localhost:8080/index.php/login/v2");
    std::wstring path;
    EXPECT_TRUE(OnDavServer(local, L"http://localhost:8080/login/v2/poll", path));
    EXPECT_EQ(path, L"/login/v2/poll");
    EXPECT_TRUE(OnDavServer(local, L"http://localhost:8080?x", path));
    EXPECT_EQ(path, L"/?x");
    for (const wchar_t* elsewhere : {L"https://localhost:8080/login", L"http://localhost:8081/login",
                                     L"http://evil.example/login", L"http://u:p@localhost:8080/login",
                                     L"file:///C:/Windows/notepad.exe", L"/login/v2/poll"})
        EXPECT_FALSE(OnDavServer(local, elsewhere, path)) << ToUtf8(elsewhere);
}

TEST_F(WebDavProtocolTest, MultistatusOfApacheAndOfNextcloud)
{
    // As Apache's mod_dav answers: DAV: as "D", the folder's length in a 404 propstat, the
    // unknown properties too.
    const char* apache =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\" xmlns:ns1=\"http://owncloud.org/ns\">"
        "<D:response><D:href>/dav/Tree/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>"
        "<D:getetag>\"1000-5f0\"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
        "<D:propstat><D:prop><D:getcontentlength/><ns1:checksums/><ns1:fileid/></D:prop>"
        "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>"
        "<D:response><D:href>/dav/Tree/a%20b.txt</D:href><D:propstat><D:prop><D:resourcetype/>"
        "<D:getcontentlength>12</D:getcontentlength><D:getetag>W/\"c-5f1\"</D:getetag></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
    // As Nextcloud answers: "d" and "oc", one checksum element, a member that is gone.
    const char* nextcloud =
        "<?xml version=\"1.0\"?>\n<d:multistatus xmlns:d=\"DAV:\" xmlns:s=\"http://sabredav.org/ns\" "
        "xmlns:oc=\"http://owncloud.org/ns\"><d:response><d:href>/remote.php/dav/files/jane/</d:href>"
        "<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype><oc:fileid>7</oc:fileid></d:prop>"
        "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response><d:response>\n  "
        "<d:href>\n /remote.php/dav/files/jane/r.doc </d:href><d:propstat><d:prop><d:getcontentlength>3"
        "</d:getcontentlength><oc:checksums><oc:checksum>SHA1:ab MD5:cd ADLER32:ef</oc:checksum></oc:checksums>"
        "<oc:fileid>8</oc:fileid></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
        "<d:response><d:href>/remote.php/dav/files/jane/gone</d:href><d:status>HTTP/1.1 404 Not Found</d:status>"
        "</d:response></d:multistatus>";

    std::vector<CDavResource> resources;
    ASSERT_TRUE(ParseMultistatus(apache, resources));
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].href, L"/dav/Tree/");
    EXPECT_TRUE(resources[0].collection);
    EXPECT_EQ(resources[0].size, -1);
    EXPECT_FALSE(resources[0].fileId);
    EXPECT_EQ(resources[0].checksums, L"");
    EXPECT_FALSE(resources[1].collection);
    EXPECT_EQ(resources[1].size, 12);

    ASSERT_TRUE(ParseMultistatus(nextcloud, resources));
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_TRUE(resources[0].fileId);
    EXPECT_EQ(resources[1].href, L"/remote.php/dav/files/jane/r.doc");
    EXPECT_EQ(resources[1].size, 3);
    EXPECT_EQ(resources[1].checksums, L"SHA1:ab MD5:cd ADLER32:ef");
    EXPECT_EQ(resources[1].status, 200u);
    EXPECT_EQ(resources[2].status, 404u);

    for (const char* other : {"<multistatus/>", "<d:error xmlns:d=\"DAV:\"/>", "not xml", ""})
        EXPECT_FALSE(ParseMultistatus(other, resources)) << other;
}

TEST_F(WebDavProtocolTest, ChecksumsOneElementEachOrAllInOne)
{
    std::vector<CDavResource> resources;
    ASSERT_TRUE(ParseMultistatus(
        "<d:multistatus xmlns:d='DAV:' xmlns:o='http://owncloud.org/ns'><d:response><d:href>/f</d:href><d:propstat>"
        "<d:prop><o:checksums><o:checksum>md5:04c3</o:checksum><o:checksum> SHA1:99 </o:checksum></o:checksums>"
        "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>",
        resources));
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].checksums, L"md5:04c3 SHA1:99");

    struct Case
    {
        const wchar_t* checksums;
        const wchar_t* type;
        const wchar_t* hex;
    } cases[] = {
        {L"SHA1:ab MD5:cd ADLER32:ef", L"SHA1", L"ab"},
        {L"SHA1:ab MD5:cd ADLER32:ef", L"MD5", L"cd"},
        {L"md5:04c3 SHA1:99", L"MD5", L"04c3"},
        {L"  sha1:99\t", L"SHA1", L"99"},
        {L"SHA256:aa", L"SHA1", L""},
        {L"SHA1:", L"SHA1", L""},
        {L"", L"MD5", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChecksumOf(c.checksums, c.type), c.hex) << ToUtf8(c.checksums) << " " << ToUtf8(c.type);
}

TEST_F(WebDavProtocolTest, FailuresAndTheirTexts)
{
    struct Case
    {
        DWORD status;
        const char* body;
        int failure;
        int code;
        const wchar_t* message;
        const wchar_t* detail;
    } cases[] = {
        {401, "<html><body>Unauthorized</body></html>", FAILURE_ACCOUNT, JOB_FATAL, L"Access denied", L""},
        {401,
         "<?xml version=\"1.0\"?><d:error xmlns:d=\"DAV:\" xmlns:s=\"http://sabredav.org/ns\"><s:exception>"
         "Sabre\\DAV\\Exception\\NotAuthenticated</s:exception><s:message>Username or password was incorrect"
         "</s:message></d:error>",
         FAILURE_ACCOUNT, JOB_FATAL, L"Access denied", L"Username or password was incorrect"},
        {507, "", FAILURE_END_RUN, JOB_FATAL, L"Insufficient storage on the server", L""},
        {503, "", FAILURE_REPEAT_REQUEST, JOB_ERROR, L"HTTP 503", L""},
        {429, "", FAILURE_REPEAT_REQUEST, JOB_ERROR, L"HTTP 429", L""},
        {403, "", FAILURE_RETRY_FILE, JOB_ERROR, L"Forbidden", L""},
        {409, "", FAILURE_RETRY_FILE, JOB_ERROR, L"HTTP 409", L""},
        {301, "", FAILURE_RETRY_FILE, JOB_ERROR, L"HTTP 301", L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ClassifyDavReply(c.status), c.failure);
        CJobResult result;
        DavFailureToResult(c.status, c.body, result);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.detail, c.detail);
    }
}

TEST(DavRequest, BasicCredentialsAreUtf8)
{
    EXPECT_EQ(BasicAuthorization(L"tester", L"secret"), L"Authorization: Basic dGVzdGVyOnNlY3JldA==\n");
    EXPECT_EQ(BasicAuthorization(L"j\u00f6", L"p\u00e4ss:word"), L"Authorization: Basic asO2OnDDpHNzOndvcmQ=\n");
}

TEST(LoginFlow, OnlyAddressesOnTheServerItselfAreFollowed)
{
    CDavEndpoint endpoint = Endpoint(L"https://cloud.example.com/remote.php/dav/files/jane/");
    auto answer = [](const char* endpointUrl, const char* login) {
        return std::string("{\"poll\":{\"token\":\"T0k3n\",\"endpoint\":\"") + endpointUrl +
               "\"},\"login\":\"" + login + "\"}";
    };
    CLoginFlow flow;
    ASSERT_TRUE(ParseLoginFlow(
        endpoint, answer("https://cloud.example.com/login/v2/poll", "https://cloud.example.com/login/v2/flow/AbC"),
        flow));
    EXPECT_EQ(flow.token, L"T0k3n");
    EXPECT_EQ(flow.pollPath, L"/login/v2/poll");
    EXPECT_EQ(flow.loginAddress, L"https://cloud.example.com:443/login/v2/flow/AbC");
    struct Case
    {
        const char* endpointUrl;
        const char* login;
    } refused[] = {
        {"https://elsewhere.example/login/v2/poll", "https://cloud.example.com/login/v2/flow/AbC"},
        {"https://cloud.example.com/login/v2/poll", "https://elsewhere.example/login/v2/flow/AbC"},
        {"https://cloud.example.com/login/v2/poll", "http://cloud.example.com/login/v2/flow/AbC"},
        {"https://cloud.example.com/login/v2/poll", "file:///C:/Windows/System32/calc.exe"},
        // Characters that would take the browser's command line apart.
        {"https://cloud.example.com/login/v2/poll", "https://cloud.example.com/login/v2/flow/A\\\" --x"},
        {"https://cloud.example.com/login/v2/poll", "https://cloud.example.com/login/v2/flow/A B"},
    };
    for (const Case& c : refused)
    {
        EXPECT_FALSE(ParseLoginFlow(endpoint, answer(c.endpointUrl, c.login), flow)) << c.login;
        EXPECT_EQ(flow.token, L"");
    }
    for (const char* body : {"{}", "not json", "{\"poll\":\"x\",\"login\":\"https://cloud.example.com/l\"}"})
        EXPECT_FALSE(ParseLoginFlow(endpoint, body, flow)) << body;

    std::wstring user, password;
    EXPECT_TRUE(ParseLoginGrant(R"({"server":"https://cloud.example.com","loginName":"jane","appPassword":"p4ss"})",
                                user, password));
    EXPECT_EQ(user, L"jane");
    EXPECT_EQ(password, L"p4ss");
    EXPECT_FALSE(ParseLoginGrant(R"({"loginName":"jane"})", user, password));
    EXPECT_FALSE(ParseLoginGrant("[]", user, password));
}
