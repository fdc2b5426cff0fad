/*
 * Checks how starting with Windows is switched on, off and read back as one text value under the
 * current user's Run key. The tests run on a scratch registry, so the real Run key stays
 * untouched. They call SetAutostart or plant an entry themselves, then read the raw value back, so
 * that its type, its size and its closing NUL are checked as well as its text.
 */
#include "settings/autostart.h"

#include "resources/resource.h"
#include "tests/support/scratch_registry.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <string>
#include <vector>

namespace
{
class AutostartTest : public testing::Test
{
protected:
    // The Run entry's type and bytes; false when there is none.
    bool ReadEntry(DWORD& type, std::vector<BYTE>& data)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        // The first query asks only for the size, the second fetches that many bytes into the
        // buffer sized in between.
        LONG status = RegQueryValueExW(key, PRODUCT_TITLE, nullptr, &type, nullptr, &size);
        data.assign(size, 0);
        if (status == ERROR_SUCCESS)
            status = RegQueryValueExW(key, PRODUCT_TITLE, nullptr, &type, data.data(), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }

    // The entry's text when it is a REG_SZ that ends with its NUL; "<absent>" or "<bad>" else.
    std::wstring EntryText()
    {
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!ReadEntry(type, data))
            return L"<absent>";
        // Two bytes are the least a REG_SZ with its NUL can have, which is the empty text. The
        // return below leaves that NUL out of the count.
        if (type != REG_SZ || data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
            data[data.size() - 2] != 0)
            return L"<bad>";
        return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2 - 1);
    }

    void PutEntry(const std::wstring& text)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and counts the NUL, so an empty text is stored as 2 bytes and the
        // value does exist.
        RegSetValueExW(key, PRODUCT_TITLE, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    CScratchRegistry registry;
};

TEST_F(AutostartTest, SwitchingOnWritesTheQuotedPathAndTheSwitch)
{
    ASSERT_TRUE(SetAutostart(L"C:\\Tools\\App.exe", true));

    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(ReadEntry(type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The path has 16 characters, the quotes add 2 and " -autorun" 9, which makes 27. With the NUL
    // that is 28 characters or 56 bytes.
    EXPECT_EQ(data.size(), (27u + 1) * 2);
    EXPECT_EQ(EntryText(), L"\"C:\\Tools\\App.exe\" -autorun");
    EXPECT_TRUE(IsAutostartEnabled());
}

TEST_F(AutostartTest, SwitchingOnOverwritesAnOldLocationAndKeepsBlanksInsideTheQuotes)
{
    PutEntry(L"\"C:\\Old\\App.exe\" -autorun");
    ASSERT_TRUE(SetAutostart(L"C:\\Program Files\\Paper lift\\App.exe", true));
    EXPECT_EQ(EntryText(), L"\"C:\\Program Files\\Paper lift\\App.exe\" -autorun");
}

TEST_F(AutostartTest, AnEmptyExecutableMeansTheRunningProgram)
{
    // The running program is the test executable here, so its own path is the expected one.
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);

    ASSERT_TRUE(SetAutostart(L"", true));
    EXPECT_EQ(EntryText(), L"\"" + std::wstring(self) + L"\" -autorun");
}

TEST_F(AutostartTest, SwitchingOffDeletesTheEntry)
{
    ASSERT_TRUE(SetAutostart(L"C:\\Tools\\App.exe", true));
    EXPECT_TRUE(SetAutostart(L"C:\\Tools\\App.exe", false));
    EXPECT_EQ(EntryText(), L"<absent>");
    EXPECT_FALSE(IsAutostartEnabled());
}

TEST_F(AutostartTest, SwitchingOffWithoutAnEntryFailsAndChangesNothing)
{
    // With nothing to delete the call reports false, although autostart is off afterwards as
    // asked.
    EXPECT_FALSE(SetAutostart(L"C:\\Tools\\App.exe", false));
    EXPECT_EQ(EntryText(), L"<absent>");
}

TEST_F(AutostartTest, ReadsAsOnOnlyForANonEmptyEntry)
{
    EXPECT_FALSE(IsAutostartEnabled()); // no Run key at all in a fresh scratch registry

    // A value that exists but holds no text counts as off, just like a missing one.
    PutEntry(L"");
    EXPECT_FALSE(IsAutostartEnabled());

    // Another location counts as on: the entry is not compared with this program.
    PutEntry(L"\"D:\\Elsewhere\\App.exe\" -autorun");
    EXPECT_TRUE(IsAutostartEnabled());
}
} // namespace
