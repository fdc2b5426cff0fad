// The registry readers and the settings store on values of arbitrary types and bytes, as
// another program or an older version could have left them under the settings key.
#include "protocol/documents_list/service_endpoints.h"
#include "settings/password.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "tests/fuzz/fuzz_driver.h"
#include "tests/support/scratch_registry.h"
#include "tests/support/test_registry.h"
#include "util/host_port.h"
#include "util/scoped.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <map>

namespace
{
const wchar_t* const FLAG_NAMES[] = {L"FirstStart", L"GooglePremier", L"ConvertDocs", L"EnableMirrorFolders",
                                     L"RootUpload", L"MinimizeBalloonShowed"};
const wchar_t* const TEXT_NAMES[] = {L"GoogleUser", L"Executable", L"DocsHost", L"AccountHost",
                                     L"MirrorFolder0", L"MirrorFolder1", L"MirrorFolder2", L"MirrorFolder3"};
const DWORD VALUE_TYPES[] = {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_DWORD_BIG_ENDIAN,
                             REG_LINK, REG_MULTI_SZ, REG_QWORD, 0x1234, 0xFFFFFFFF};

struct CStoredValue
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    std::wstring protectedPassword; // when data is the intact blob of this password
    bool isPasswordBlob = false;
};
using CStoredValues = std::map<std::wstring, CStoredValue>;

CMutationSource<wchar_t> TextSource()
{
    using namespace std::string_literals;
    CMutationSource<wchar_t> source;
    source.corpus = {L"tester@example.com"s, L"C:\\Program Files\\Paperlift\\Paperlift.exe"s,
                     L"C:\\Users\\tester\\Documents"s, L"localhost:8443"s, L"docs.google.com"s,
                     L"D:\\\u65E5\u672C\\\U0001F4C4"s, L"secret\0after"s};
    source.tokens = {L"\0"s, L"\\"s, L":"s, L":65536"s};
    source.specialUnits = {L'\0', L'\\', L':', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xFFFF)};
    source.maxLength = 2000;
    return source;
}

std::vector<BYTE> BytesOf(const std::wstring& text)
{
    std::vector<BYTE> bytes(text.size() * sizeof(wchar_t));
    if (!bytes.empty())
        memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// The bytes read as text: UTF-16LE up to the first U+0000 or the last whole unit.
std::wstring TextOf(const std::vector<BYTE>& data)
{
    std::wstring text;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
    {
        wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        if (c == L'\0')
            break;
        text += c;
    }
    return text;
}

// A protected password, intact, with one byte changed, or cut short. Nothing else: Wine's
// CryptUnprotectData reads far out of bounds (and crashes) on a blob whose length field
// wraps its 32-bit index, e.g. 48 bytes of zeros but FF FF FF FF at offset 44.
CStoredValue RandomBlob(const CMutationSource<wchar_t>& texts, CFuzzRandom& random)
{
    CStoredValue value;
    value.type = VALUE_TYPES[random.Below(std::size(VALUE_TYPES))];
    std::wstring password = random.Pick(texts.corpus);
    Mutate(password, texts, random);
    if (!ProtectPassword(password, value.data))
        return value;
    if (random.OneIn(2))
    {
        value.isPasswordBlob = true;
        value.protectedPassword = password.substr(0, wcsnlen(password.c_str(), password.size()));
    }
    else if (!value.data.empty())
    {
        value.data[random.Below(value.data.size())] ^= static_cast<BYTE>(1 + random.Below(255));
        if (random.OneIn(2))
            value.data.resize(random.Below(value.data.size()));
    }
    return value;
}

CStoredValue RandomValue(const CMutationSource<wchar_t>& texts, CFuzzRandom& random)
{
    CStoredValue value;
    value.type = VALUE_TYPES[random.Below(std::size(VALUE_TYPES))];
    switch (random.Below(4))
    {
    case 0: // any bytes, now and then more than 64 KiB
        value.data.resize(random.OneIn(20) ? random.Skewed(70000) : random.Skewed(300));
        for (BYTE& b : value.data)
            b = static_cast<BYTE>(random.Below(256));
        break;
    case 1: // a number, or something near a number's size
        value.data.resize(random.Below(9));
        for (BYTE& b : value.data)
            b = random.OneIn(2) ? 0 : static_cast<BYTE>(random.Below(256));
        break;
    default: // a text, with or without its terminator, with an odd byte or U+0000 inside
    {
        std::wstring text = random.Pick(texts.corpus);
        if (!random.OneIn(3))
            Mutate(text, texts, random);
        if (random.OneIn(2))
            text += L'\0';
        value.data = BytesOf(text);
        if (random.OneIn(4))
            value.data.push_back(static_cast<BYTE>(random.Below(256)));
        break;
    }
    }
    return value;
}

// A flag's value after Load: its default unless at least 4 bytes are stored.
int ExpectedFlag(const CStoredValues& values, const wchar_t* name, int fallback)
{
    auto found = values.find(name);
    if (found == values.end() || found->second.data.size() < 4)
        return fallback;
    const std::vector<BYTE>& d = found->second.data;
    return (d[0] | d[1] | d[2] | d[3]) != 0 ? 1 : 0;
}

std::wstring ExpectedText(const CStoredValues& values, const wchar_t* name)
{
    auto found = values.find(name);
    return found == values.end() ? std::wstring() : TextOf(found->second.data);
}

class RegistryFuzzTest : public testing::Test
{
protected:
    void TearDown() override { settingsKey.Delete(); }

    // A fresh settings key holding the values; those the registry refuses are left out.
    CStoredValues Store(CFuzzRandom& random)
    {
        settingsKey.Delete();
        EXPECT_TRUE(OpenUserKeyForWriting(SETTINGS_KEY)); // the key exists even when no value is stored
        CStoredValues values;
        // A list of mirror folders, now and then longer than the names below.
        if (random.OneIn(3))
            for (size_t i = 0, n = random.Skewed(40); i < n; ++i)
                values[L"MirrorFolder" + std::to_wstring(i)].data = BytesOf(random.Pick(texts.corpus) + L'\0');
        for (size_t n = random.Skewed(16); n > 0; --n)
        {
            const wchar_t* name = random.OneIn(2) ? FLAG_NAMES[random.Below(std::size(FLAG_NAMES))]
                                                  : TEXT_NAMES[random.Below(std::size(TEXT_NAMES))];
            values[name] = RandomValue(texts, random);
        }
        if (random.OneIn(2))
            values[L"GoogleAcc"] = RandomBlob(texts, random);
        for (auto it = values.begin(); it != values.end();)
        {
            CStoredValue& v = it->second;
            if (settingsKey.PutValue(it->first.c_str(), v.type, v.data.empty() ? nullptr : v.data.data(),
                                     static_cast<DWORD>(v.data.size())))
            {
                // What the registry gives back: Wine adds a terminator to a text stored without one.
                std::optional<CRegValue> readBack = settingsKey.Value(it->first.c_str());
                EXPECT_TRUE(readBack) << ToUtf8(it->first);
                std::vector<BYTE> data = readBack ? readBack->data : std::vector<BYTE>();
                v.isPasswordBlob = v.isPasswordBlob && data == v.data;
                v.data = data;
                ++it;
            }
            else
            {
                it = values.erase(it);
            }
        }
        return values;
    }

    CScratchRegistry registry;
    CUserKey settingsKey{SETTINGS_KEY};
    CMutationSource<wchar_t> texts = TextSource();
};
} // namespace

// Whatever the type: binary gives the bytes, a number the first 4 of at least 4 bytes, a
// text the UTF-16 up to U+0000 or the last whole unit; a missing value changes nothing.
TEST_F(RegistryFuzzTest, ReadersTakeAnyTypeAndSize)
{
    CFuzzCaseGuard guard("ReadRegValues");
    int cases = FuzzCaseCount(1500);
    for (int i = 0; i < cases && !HasFailure(); ++i)
    {
        CFuzzRandom random = CaseRandom("ReadRegValues", i);
        CStoredValues values = Store(random);
        values.emplace(L"Missing", CStoredValue());
        CRegKey key = OpenUserKeyForReading(SETTINGS_KEY);
        ASSERT_TRUE(key);
        for (const auto& [name, stored] : values)
        {
            bool exists = name != L"Missing";
            guard.Begin(i, stored.data.data(), stored.data.size());
            std::vector<BYTE> bytes = {1, 2, 3};
            EXPECT_EQ(ReadRegBinary(key.Get(), name.c_str(), bytes), exists) << guard.Describe();
            EXPECT_EQ(bytes, stored.data) << guard.Describe();

            DWORD number = 0xDEADBEEF;
            bool isNumber = ReadRegDword(key.Get(), name.c_str(), number);
            EXPECT_EQ(isNumber, exists && stored.data.size() >= 4) << guard.Describe();
            DWORD expectedNumber = 0xDEADBEEF;
            if (isNumber)
                memcpy(&expectedNumber, stored.data.data(), 4);
            EXPECT_EQ(number, expectedNumber) << guard.Describe();

            std::wstring text = L"unchanged";
            EXPECT_EQ(ReadRegString(key.Get(), name.c_str(), text), exists) << guard.Describe();
            EXPECT_EQ(text, exists ? TextOf(stored.data) : L"unchanged") << guard.Describe();
        }
    }
}

// Load turns whatever is stored into a sound record: flags 0 or 1, texts without U+0000,
// a mirror-folder list up to the first missing or empty value, an intact password blob
// opened and any other one read as an empty password; the hosts are valid or the defaults.
TEST_F(RegistryFuzzTest, LoadGivesASoundRecord)
{
    CFuzzCaseGuard guard("CSettings::Load");
    int cases = FuzzCaseCount(1500);
    for (int i = 0; i < cases && !HasFailure(); ++i)
    {
        CFuzzRandom random = CaseRandom("CSettings::Load", i);
        CStoredValues values = Store(random);
        guard.Begin(i, nullptr, 0);

        CSettings settings;
        settings.Load();
        EXPECT_EQ(settings.firstStart, ExpectedFlag(values, L"FirstStart", 1)) << guard.Describe();
        EXPECT_EQ(settings.googlePremier, ExpectedFlag(values, L"GooglePremier", 0)) << guard.Describe();
        EXPECT_EQ(settings.convertDocs, ExpectedFlag(values, L"ConvertDocs", 1)) << guard.Describe();
        EXPECT_EQ(settings.enableMirrorFolders, ExpectedFlag(values, L"EnableMirrorFolders", 1)) << guard.Describe();
        EXPECT_EQ(settings.rootUpload, ExpectedFlag(values, L"RootUpload", 0)) << guard.Describe();
        EXPECT_EQ(settings.minimizeBalloonShowed, ExpectedFlag(values, L"MinimizeBalloonShowed", 0))
            << guard.Describe();
        EXPECT_EQ(settings.maxRetries, 3);
        EXPECT_TRUE(settings.authToken.empty());
        EXPECT_EQ(settings.googleUser, ExpectedText(values, L"GoogleUser")) << guard.Describe();
        EXPECT_EQ(settings.executable, ExpectedText(values, L"Executable")) << guard.Describe();
        EXPECT_EQ(settings.accountHost, ExpectedText(values, L"AccountHost")) << guard.Describe();
        EXPECT_EQ(settings.docsHost, ExpectedText(values, L"DocsHost")) << guard.Describe();

        auto blob = values.find(L"GoogleAcc");
        if (blob == values.end() || blob->second.isPasswordBlob)
        {
            std::wstring expected = blob == values.end() ? std::wstring() : blob->second.protectedPassword;
            EXPECT_EQ(settings.password, expected) << guard.Describe();
        }
        else
        {
            EXPECT_EQ(settings.password.find(L'\0'), std::wstring::npos) << guard.Describe();
        }

        std::vector<std::wstring> folders;
        for (int n = 0;; ++n)
        {
            std::wstring folder = ExpectedText(values, (L"MirrorFolder" + std::to_wstring(n)).c_str());
            if (folder.empty())
                break;
            folders.push_back(folder);
        }
        EXPECT_EQ(settings.mirrorFolders, folders) << guard.Describe();

        CServiceEndpoints endpoints = ServiceEndpointsFor(settings.accountHost, settings.docsHost);
        std::wstring name;
        unsigned short port = 0;
        for (const std::wstring& host : {endpoints.docsHost, endpoints.accountHost})
            EXPECT_TRUE(SplitHostPort(host, name, port)) << host << " " << guard.Describe();
    }
}
