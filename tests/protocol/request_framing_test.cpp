#include "protocol/documents_list/framing.h"
#include "protocol/documents_list/login.h"
#include "xml/xml.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(SplitHttpsUrl, HostAndObjectName)
{
    struct Case
    {
        const wchar_t* url;
        bool accepted;
        const wchar_t* host;
        const wchar_t* objectName;
    } cases[] = {
        {L"https://docs.google.com/feeds/default/private/full/-/folder?start=2", true, L"docs.google.com",
         L"feeds/default/private/full/-/folder?start=2"},
        {L"HTTPS://Docs.Google.com/x#frag", true, L"Docs.Google.com", L"x#frag"},
        {L"https://localhost:8443/download/abc", true, L"localhost:8443", L"download/abc"},
        {L"https://host", true, L"host", L""},
        {L"https://host/", true, L"host", L""},
        {L"https://", false, L"", L""},
        {L"https:///feeds", false, L"", L""},
        {L"http://docs.google.com/feeds", false, L"", L""},
        {L"ftp://host/x", false, L"", L""},
        {L"", false, L"", L""},
    };
    for (const Case& c : cases)
    {
        std::wstring host = L"stale", objectName = L"stale";
        EXPECT_EQ(SplitHttpsUrl(c.url, host, objectName), c.accepted) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(objectName, c.objectName) << c.url;
    }
}

TEST(UrlEncode, KeepsOnlyUnreservedBytes)
{
    EXPECT_EQ(UrlEncode(L"aZ09-_."), "aZ09-_.");
    EXPECT_EQ(UrlEncode(L"a b"), "a%20b");
    // The tilde is escaped too, although the URI standard counts it as unreserved, so this set is
    // narrower than the usual one.
    EXPECT_EQ(UrlEncode(L"~+@/&="), "%7E%2B%40%2F%26%3D");
    // Text is turned into UTF-8 first and each byte is then escaped: two bytes for the first
    // letter and three for the second.
    EXPECT_EQ(UrlEncode(L"\u00e9\u65e5"), "%C3%A9%E6%97%A5");
    EXPECT_EQ(UrlEncode(L""), "");
}

TEST(LoginForm, ExactBodyBytes)
{
    EXPECT_EQ(BuildLoginBody(L"r\u00e9mi+docs@example.com", L"a b\u00e9"),
              "accountType=HOSTED_OR_GOOGLE&service=writely&Email=r%C3%A9mi%2Bdocs%40example.com"
              "&Passwd=a%20b%C3%A9&source=Paperlift%20by%20Ardvel%20Quenmoor%201.0");
    // An empty password still sends its field, with nothing after the equals sign.
    EXPECT_NE(BuildLoginBody(L"a@b", L"").find("&Passwd=&source="), std::string::npos);

    std::string body;
    // The ampersand is written only when the body already has text, so fields can be appended in a
    // row with no special first case. Names are escaped like values.
    AppendFormField(body, L"n", L"v");
    EXPECT_EQ(body, "n=v");
    AppendFormField(body, L"x y", L"");
    EXPECT_EQ(body, "n=v&x%20y=");
}

TEST(BuildRequestHeaders, LinesInOrder)
{
    // A length without a content type gives neither line, and a type with length 0 gives only
    // Content-Type. Content-Length appears when both are there.
    EXPECT_EQ(BuildRequestHeaders(L"TOKEN", nullptr, 900, L"docs.google.com"),
              L"Host: docs.google.com\nAuthorization: GoogleLogin auth=TOKEN\nGData-Version: 3.0\n");
    // Without a token (for hosts that must not see it) there is no Authorization line.
    EXPECT_EQ(BuildRequestHeaders(L"", L"application/atom+xml", 0, L"localhost:8443"),
              L"Host: localhost:8443\nGData-Version: 3.0\nContent-Type: application/atom+xml\n");
    // This length does not fit in 32 bits, so it shows that large uploads keep their full size in
    // the header.
    EXPECT_EQ(BuildRequestHeaders(L"T", L"application/msword", 5000000000LL, L"h"),
              L"Host: h\nAuthorization: GoogleLogin auth=T\nGData-Version: 3.0\n"
              L"Content-Length: 5000000000\nContent-Type: application/msword\n");
}

TEST(WriteXmlBody, DeclarationThenUtf8Text)
{
    CComRef<IXMLDOMDocument> doc = CreateXmlDocument();
    CComRef<IXMLDOMNode> entry = AppendElement(doc.Get(), L"entry", nullptr);
    AppendTitle(doc.Get(), entry.Get(), L"R\u00e9sum\u00e9 & <co>");

    std::ostringstream stream;
    // The return value counts bytes of UTF-8, declaration included, and not characters. Each
    // accented letter in the title takes two bytes, so a character count would come out too small.
    long long length = WriteXmlBody(stream, doc.Get());
    std::string body = stream.str();
    EXPECT_EQ(length, static_cast<long long>(body.size()));
    const std::string declaration = "<?xml version='1.0' encoding='UTF-8'?>";
    ASSERT_EQ(body.compare(0, declaration.size(), declaration), 0);

    CBstr xml;
    ASSERT_EQ(doc->get_xml(xml.Put()), S_OK);
    std::string utf8 = body.substr(declaration.size());
    // The declaration is 38 bytes long, and the document's text follows it directly, with no line
    // break between.
    EXPECT_EQ(length, 38 + static_cast<long long>(utf8.size()));
    EXPECT_NE(utf8.find("R\xC3\xA9sum\xC3\xA9 &amp; &lt;co&gt;"), std::string::npos) << utf8;
}

TEST(ReadReplyValue, FindsFieldsAtLineStartsOnly)
{
    // The value runs from the first equals sign to the end of the line, so "tok=en==" stays whole.
    // One carriage return before the line end is dropped, and a second one is kept. An empty value
    // is still found; only the return value tells it from a missing field.
    struct Case
    {
        const char* reply;
        const char* name;
        bool found;
        const wchar_t* value;
    } cases[] = {
        {"Auth=abc\nSID=x\n", "Auth", true, L"abc"},
        {"SID=x\nLSID=y\nAuth=tok=en==\n", "Auth", true, L"tok=en=="},
        {"SID=x\nAuth=last", "Auth", true, L"last"},
        {"SID=x\nAuth=cr\r\n", "Auth", true, L"cr"},
        {"Error=BadAuthentication\r\nUrl=x\r\n", "Error", true, L"BadAuthentication"},
        {"Auth=two\r\r\n", "Auth", true, L"two\r"},
        {"XAuth=no\nLSIDAuth=no\n", "Auth", false, L""},
        {"SID=x Auth=no\n", "Auth", false, L""},
        {"Auth=\n", "Auth", true, L""},
        {"Error=BadAuthentication\n", "Error", true, L"BadAuthentication"},
        {"", "Auth", false, L""},
    };
    for (const Case& c : cases)
    {
        std::wstring value = L"stale";
        EXPECT_EQ(ReadReplyValue(c.reply, c.name, value), c.found) << c.reply;
        EXPECT_EQ(value, c.value) << c.reply;
    }
}
