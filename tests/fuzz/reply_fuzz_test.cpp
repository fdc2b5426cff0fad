// The plain-text readers of outside input on mutated inputs: the login reply's fields, the
// links of replies, and the placeholder scanner that every user-visible text goes through.
#include "protocol/documents_list/framing.h"
#include "tests/fuzz/fuzz_driver.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace
{
using namespace std::string_literals;

const std::vector<wchar_t> SPECIAL_WIDE_UNITS = {
    L'\0', L'/', L':', L'%', L'\\', L'\n', L'?', L'#', L'@', L'1', L'F', L'f', L'G',
    static_cast<wchar_t>(0x017F), // long s, upper case S
    static_cast<wchar_t>(0x0131), // dotless i
    static_cast<wchar_t>(0x212A), // Kelvin sign, lower case k
    static_cast<wchar_t>(0xFF0F), // full-width solidus
    static_cast<wchar_t>(0x00AD), // soft hyphen, ignored by some comparisons
    static_cast<wchar_t>(0x3005), // ideographic iteration mark, repeats the unit before it
    static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF), static_cast<wchar_t>(0xFFFF)};

CMutationSource<char> LoginReplySource()
{
    CMutationSource<char> source;
    source.corpus = SeedsNamed("login-");
    source.tokens = {"Auth=", "SID=", "LSID=", "Error=", "\n", "\r\n", "\n\n", "=", "==", "xAuth=", "\nAuth=",
                     "CaptchaToken=", "Url=", "\xEF\xBB\xBF", "\xC3\x28", "\xE2\x82", "\xF0\x9F\x98\x80", "\xFF\xFE"};
    source.specialUnits = {'\0', '\n', '\r', '=', 'A', '\x80', '\xA0', '\xC3', '\xE9', '\xFF'};
    source.maxLength = 70000;
    return source;
}

CMutationSource<wchar_t> LinkSource()
{
    CMutationSource<wchar_t> source;
    source.corpus = {L"https://docs.google.com/feeds/default/private/full/-/folder?start-index=3",
                     L"https://docs.google.com/feeds/default/private/full/folder%3AmPSv9PTaiO2Jkt2XadO2WZ/contents",
                     L"https://docs.google.com/download/M51iuCmuhcWaRbExFNnnQY",
                     L"HTTPS://localhost:8443/",
                     L"https://docs.google.com"};
    source.tokens = {L"https://", L"HTTPS://", L"hTtPs://", L"http\u017F://", L"http://", L"ftp://", L"/", L"//",
                     L":", L"?", L"#", L"%2F", L"@", L"\\"};
    source.specialUnits = SPECIAL_WIDE_UNITS;
    source.maxLength = 8192;
    return source;
}

CMutationSource<wchar_t> FormatSource()
{
    CMutationSource<wchar_t> source;
    source.corpus = {L"HTTP %1",
                     L"WinInet error %1",
                     L"%1 file(s) out of %2 queued.\n%3 file(s) skipped because or file type/size restrictions",
                     L"Uploading: %1%%",
                     L"%F of %A, %f of %a",
                     L"100%"};
    source.tokens = {L"%", L"%%", L"%1", L"%9", L"%A", L"%F", L"%a", L"%f", L"%0", L"%G", L"%%%"};
    source.specialUnits = SPECIAL_WIDE_UNITS;
    source.maxLength = 4096;
    return source;
}

// The first line that begins with the key, in the reply's own terms: lines end at a line
// feed, and the value is the rest of that line (less a carriage return at its end).
bool FirstLineValue(const std::string& reply, const std::string& key, std::string& value)
{
    size_t lineStart = 0;
    for (;;)
    {
        size_t lineEnd = std::min(reply.find('\n', lineStart), reply.size());
        if (reply.compare(lineStart, key.size(), key) == 0)
        {
            value = reply.substr(lineStart + key.size(), lineEnd - lineStart - key.size());
            if (!value.empty() && value.back() == '\r')
                value.pop_back(); // a line ending CR LF
            return true;
        }
        if (lineEnd == reply.size())
            return false;
        lineStart = lineEnd + 1;
    }
}

// Without U+0000 too: the conversion stops there.
bool IsAscii(const std::string& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0; });
}

bool HasHttpsScheme(const std::wstring& url)
{
    const wchar_t scheme[] = L"https://";
    if (url.size() < 8)
        return false;
    for (size_t i = 0; i < 8; ++i)
    {
        wchar_t c = url[i] >= L'A' && url[i] <= L'Z' ? url[i] - L'A' + L'a' : url[i];
        if (c != scheme[i])
            return false;
    }
    return true;
}

// Through a copy that ends with its terminator at the end of readable memory.
std::wstring FormatThroughTightCopy(const std::wstring& format, size_t argumentCount, const wchar_t* argument)
{
    std::wstring terminated = format + L'\0';
    CTightCopy copy(terminated.c_str(), terminated.size() * sizeof(wchar_t));
    const wchar_t* f = copy.As<wchar_t>();
    const wchar_t* a = argument;
    switch (argumentCount)
    {
    case 0:
        return FormatText(f);
    case 1:
        return FormatText(f, a);
    default:
        return FormatText(f, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a);
    }
}
} // namespace

// A field is found exactly when a line begins with "name="; its value is the rest of the
// first such line, never holds a line feed or U+0000, and is at most one unit per byte.
TEST(ReplyValueFuzz, ValueIsTheRestOfTheFirstMatchingLine)
{
    CMutationSource<char> source = LoginReplySource();
    ASSERT_EQ(source.corpus.size(), 2u);
    const char* names[] = {"Auth", "Error", "SID", "LSID", "CaptchaToken"};
    CFuzzCaseGuard guard("ReadReplyValue");
    int cases = FuzzCaseCount(50000);
    int found = 0;
    for (int i = 0; i < cases && !HasFailure(); ++i)
    {
        CFuzzRandom random = CaseRandom("ReadReplyValue", i);
        std::string reply = random.Pick(source.corpus);
        Mutate(reply, source, random);
        const char* name = names[random.Below(std::size(names))];
        guard.Begin(i, reply.data(), reply.size());

        std::wstring value = L"unchanged";
        bool result = ReadReplyValue(reply, name, value);
        std::string expected;
        ASSERT_EQ(result, FirstLineValue(reply, name + "="s, expected)) << name << " " << guard.Describe();
        if (!result)
        {
            EXPECT_TRUE(value.empty()) << guard.Describe();
            continue;
        }
        ++found;
        EXPECT_EQ(value.find(L'\n'), std::wstring::npos) << guard.Describe();
        EXPECT_EQ(value.find(L'\0'), std::wstring::npos) << guard.Describe();
        EXPECT_LE(value.size(), expected.size()) << guard.Describe();
        if (IsAscii(expected))
        {
            EXPECT_EQ(value, std::wstring(expected.begin(), expected.end())) << guard.Describe();
        }
    }
    printf("ReadReplyValue: %d cases, %d fields found\n", cases, found);
}

// A link that begins with "https://" in any letter case splits exactly when a host follows;
// the host never holds "/", and host and object name give the link back. The scheme is
// compared in the user's locale (lstrcmpiW), where a kana iteration mark repeats the unit
// before it: "https:/\u3005host/x" passes for "https://host/x". Such links are counted.
TEST(HttpsUrlFuzz, HostAndObjectNameRebuildTheLink)
{
    CMutationSource<wchar_t> source = LinkSource();
    CFuzzCaseGuard guard("SplitHttpsUrl");
    int cases = FuzzCaseCount(50000);
    int split = 0, lookAlikes = 0;
    for (int i = 0; i < cases && !HasFailure(); ++i)
    {
        CFuzzRandom random = CaseRandom("SplitHttpsUrl", i);
        std::wstring url = random.Pick(source.corpus);
        Mutate(url, source, random);
        guard.Begin(i, url.data(), url.size() * sizeof(wchar_t));

        std::wstring host = L"unchanged", objectName = L"unchanged";
        bool result = SplitHttpsUrl(url, host, objectName);
        bool hostFollows = url.size() > 8 && url[8] != L'/';
        if (HasHttpsScheme(url))
        {
            ASSERT_EQ(result, hostFollows) << guard.Describe();
        }
        if (!result)
        {
            // "https:///x" has no host but keeps its object name "x"; callers look at neither.
            EXPECT_TRUE(host.empty()) << guard.Describe();
            EXPECT_TRUE(objectName.empty() || url[8] == L'/') << guard.Describe();
            continue;
        }
        ++split;
        lookAlikes += HasHttpsScheme(url) ? 0 : 1;
        ASSERT_TRUE(hostFollows) << guard.Describe();
        EXPECT_EQ(host.find(L'/'), std::wstring::npos) << guard.Describe();
        std::wstring rest = url.substr(8);
        EXPECT_TRUE(rest == host ? objectName.empty() : rest == host + L"/" + objectName) << guard.Describe();
    }
    printf("SplitHttpsUrl: %d cases, %d links split, %d of them without \"https://\"\n", cases, split, lookAlikes);
}

// Whatever the format, the scanner stops at its terminator, and the text grows by no more
// than the arguments it names; a format without "%" comes out unchanged.
TEST(FormatTextFuzz, PlaceholdersStayWithinTheFormat)
{
    CMutationSource<wchar_t> source = FormatSource();
    const std::wstring arguments[] = {L"", L"x", L"C:\\Users\\tester\\Documents\\report.doc", std::wstring(3000, L'a')};
    CFuzzCaseGuard guard("FormatText");
    int cases = FuzzCaseCount(20000);
    for (int i = 0; i < cases && !HasFailure(); ++i)
    {
        CFuzzRandom random = CaseRandom("FormatText", i);
        std::wstring format = random.Pick(source.corpus);
        Mutate(format, source, random);
        format.resize(wcsnlen(format.c_str(), format.size())); // a format ends at its first U+0000
        size_t argumentCount = random.Below(3) == 0 ? 0 : random.Below(3) == 0 ? 1 : 15;
        const std::wstring& argument = arguments[random.Below(std::size(arguments))];
        guard.Begin(i, format.data(), format.size() * sizeof(wchar_t));

        std::wstring text = FormatThroughTightCopy(format, argumentCount, argument.c_str());
        // A missing argument reads "<null string>".
        size_t longest = std::max<size_t>({argument.size(), 13, 2});
        EXPECT_LE(text.size(), format.size() * longest) << guard.Describe();
        if (format.find(L'%') == std::wstring::npos)
        {
            EXPECT_EQ(text, format) << guard.Describe();
        }
    }
}
