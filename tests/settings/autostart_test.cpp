/*
 * Checks that switching autostart on writes a quoted path plus the switch, that switching it off
 * deletes the value, and how the stored value reads back as on or off. A test calls SetAutostart
 * or plants an entry by hand, then looks at the raw value through the fixture, so the written text
 * is checked apart from IsAutostartEnabled. A missing value reads as the text <absent>, which
 * differs from an entry that exists but is empty.
 */
#include "settings/autostart.h"

#include "resources/resource.h"
#include "tests/support/scratch_registry.h"
#include "tests/support/test_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class AutostartTest : public testing::Test
{
protected:
    // This program's entry in the Run key.
    std::wstring EntryText() { return run.Text(PRODUCT_TITLE); }
    void PutEntry(const std::wstring& text) { run.PutString(PRODUCT_TITLE, text); }

    // Declared before run, so it is constructed first and destroyed last.
    CScratchRegistry registry;
    CUserKey run{RUN_KEY};
};

TEST_F(AutostartTest, SwitchingOnWritesTheQuotedPathAndTheSwitch)
{
    ASSERT_TRUE(SetAutostart(L"C:\\Tools\\App.exe", true));

    std::optional<CRegValue> entry = run.Value(PRODUCT_TITLE);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, static_cast<DWORD>(REG_SZ));
    // 16 characters of path, 2 quotes, a blank and 8 for -autorun make 27; the terminator is
    // stored too, at 2 bytes each.
    EXPECT_EQ(entry->data.size(), (27u + 1) * 2);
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
    EXPECT_FALSE(SetAutostart(L"C:\\Tools\\App.exe", false));
    EXPECT_EQ(EntryText(), L"<absent>");
}

TEST_F(AutostartTest, ReadsAsOnOnlyForANonEmptyEntry)
{
    EXPECT_FALSE(IsAutostartEnabled()); // no Run key at all in a fresh scratch registry

    PutEntry(L"");
    EXPECT_FALSE(IsAutostartEnabled());

    // Another location counts as on: the entry is not compared with this program.
    PutEntry(L"\"D:\\Elsewhere\\App.exe\" -autorun");
    EXPECT_TRUE(IsAutostartEnabled());
}
} // namespace
