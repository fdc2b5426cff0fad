// The parsers that need no platform, on mutated inputs; built for Windows with libstdc++'s
// checks and natively under AddressSanitizer and UndefinedBehaviorSanitizer.
#include "handoff/handoff_text.h"
#include "tests/fuzz/fuzz_driver.h"
#include "util/host_port.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// UTF-16 code units that paths and host names trip on.
const std::vector<wchar_t> SPECIAL_UNITS = {
    L'\0', L'\\', L'/', L':', L'.', L'-', L'_', L' ', L'0', L'9', L'%',
    static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0xFEFF),
    static_cast<wchar_t>(0xFFFF), static_cast<wchar_t>(0x00E9), static_cast<wchar_t>(0x0660)};

CMutationSource<wchar_t> HandoffSource()
{
    using namespace std::string_literals;
    CMutationSource<wchar_t> source;
    source.corpus = {
        L"C:\\Users\\tester\\Documents\\report.doc\0"s,
        L"C:\\Users\\tester\\Documents\\report.doc\0D:\\Scans\\2024\0"s,
        L"D:\\Scans\\2024"s,
        L"C:\\a\0\0D:\\b\0"s,
        L"Z:\\home\\tester\\\u65E5\u672C\\\U0001F4C4 notes.txt\0"s,
        L"\0"s,
    };
    source.tokens = {L"\0"s, L"\0\0"s, L"C:\\"s, L"\\\\?\\"s, L"\\\\server\\share\\"s, L".doc"s};
    source.specialUnits = SPECIAL_UNITS;
    source.maxLength = 70000; // past a 64 KiB view
    return source;
}

CMutationSource<wchar_t> HostSource()
{
    CMutationSource<wchar_t> source;
    source.corpus = {L"docs.google.com", L"www.google.com", L"localhost:8443", L"a:1", L"127.0.0.1:65535",
                     L"host_name-1.example:443"};
    source.tokens = {L":", L"::", L":0", L":443", L":65535", L":65536", L":99999", L":4294967297",
                     L":18446744073709551617", L"[::1]", L"@", L"/"};
    source.specialUnits = SPECIAL_UNITS;
    source.maxLength = 512;
    return source;
}

bool IsHostCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'.' || c == L'_';
}
} // namespace

// Paths never hold U+0000, and joining them with U+0000 gives the text back (with its last
// U+0000, when it had one): nothing lost, nothing read beyond the length.
TEST(HandoffTextFuzz, PathsRebuildTheText)
{
    CMutationSource<wchar_t> source = HandoffSource();
    CFuzzCaseGuard guard("SplitHandoffText");
    int cases = FuzzCaseCount(20000);
    for (int i = 0; i < cases && !HasFailure(); ++i)
    {
        CFuzzRandom random = CaseRandom("SplitHandoffText", i);
        std::wstring text = random.Pick(source.corpus);
        Mutate(text, source, random);
        // The length is the copy's end: a read past it faults.
        CTightCopy copy(text.data(), text.size() * sizeof(wchar_t));
        guard.Begin(i, copy.As<wchar_t>(), text.size() * sizeof(wchar_t));

        std::vector<std::wstring> paths = SplitHandoffText(copy.As<wchar_t>(), text.size());

        std::wstring joined;
        for (size_t p = 0; p < paths.size(); ++p)
        {
            EXPECT_EQ(paths[p].find(L'\0'), std::wstring::npos) << guard.Describe();
            joined += paths[p];
            if (p + 1 < paths.size() || text.back() == L'\0')
                joined += L'\0';
        }
        EXPECT_EQ(joined, text) << guard.Describe();
        EXPECT_EQ(paths.empty(), text.empty()) << guard.Describe();
    }
}

// Accepted values are a host name of the allowed characters, then nothing or ":" and the
// port's digits; refused ones leave both outputs as they were.
TEST(HostPortFuzz, AcceptedValuesAreNameAndPort)
{
    CMutationSource<wchar_t> source = HostSource();
    CFuzzCaseGuard guard("SplitHostPort");
    int cases = FuzzCaseCount(50000);
    int accepted = 0;
    for (int i = 0; i < cases && !HasFailure(); ++i)
    {
        CFuzzRandom random = CaseRandom("SplitHostPort", i);
        std::wstring value = random.Pick(source.corpus);
        Mutate(value, source, random);
        guard.Begin(i, value.data(), value.size() * sizeof(wchar_t));

        std::wstring name = L"unchanged";
        unsigned short port = 7;
        if (!SplitHostPort(value, name, port))
        {
            EXPECT_EQ(name, L"unchanged") << guard.Describe();
            EXPECT_EQ(port, 7) << guard.Describe();
            continue;
        }
        ++accepted;
        ASSERT_FALSE(name.empty()) << guard.Describe();
        for (wchar_t c : name)
            EXPECT_TRUE(IsHostCharacter(c)) << guard.Describe();
        ASSERT_EQ(value.compare(0, name.size(), name), 0) << guard.Describe();
        std::wstring rest = value.substr(name.size());
        if (rest.empty())
        {
            EXPECT_EQ(port, 443) << guard.Describe();
            continue;
        }
        ASSERT_EQ(rest[0], L':') << guard.Describe();
        std::wstring digits = rest.substr(1);
        ASSERT_TRUE(!digits.empty() && digits.size() <= 5) << guard.Describe();
        unsigned long number = 0;
        for (wchar_t c : digits)
        {
            ASSERT_TRUE(c >= L'0' && c <= L'9') << guard.Describe();
            number = number * 10 + (c - L'0');
        }
        EXPECT_EQ(number, port) << guard.Describe();
        EXPECT_NE(port, 0) << guard.Describe();
    }
    // How much of the input reached the accepting path, not only the refusals.
    printf("SplitHostPort: %d cases, %d accepted\n", cases, accepted);
}
