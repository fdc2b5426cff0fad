/*
 * Checks the conversions between narrow and wide text, the upper-casing, and the reading of a
 * control's text from a real edit window.
 */
#include "util/text.h"

#include <gtest/gtest.h>

TEST(ToWide, CountsAndZeroBytes)
{
    EXPECT_EQ(ToWide("abc", 0, CP_UTF8), L"");
    EXPECT_EQ(ToWide("abc", -2, CP_UTF8), L"");
    EXPECT_EQ(ToWide("abc", -1, CP_UTF8), L"abc");
    // A count of 5 covers the zero byte, but the result ends before it.
    EXPECT_EQ(ToWide("ab\0cd", 5, CP_UTF8), L"ab");
    EXPECT_EQ(ToWide("R\xC3\xA9sum\xC3\xA9", -1, CP_UTF8), L"R\u00e9sum\u00e9");
    EXPECT_EQ(ToWide("Auth=x", 4, CP_ACP), L"Auth");
}

TEST(ToUtf8, EncodesWithoutTerminator)
{
    EXPECT_EQ(ToUtf8(L""), "");
    EXPECT_EQ(ToUtf8(L"\u00e9"), "\xC3\xA9");
    // The second character is a surrogate pair in UTF-16 and must become one sequence of four
    // bytes.
    EXPECT_EQ(ToUtf8(L"\u65e5\U0001F600"), "\xE6\x97\xA5\xF0\x9F\x98\x80");
}

TEST(ToUpper, KeepsTheLength)
{
    EXPECT_EQ(ToUpper(L"pdf"), L"PDF");
    EXPECT_EQ(ToUpper(L"DocX"), L"DOCX");
    EXPECT_EQ(ToUpper(L""), L"");
}

TEST(GetControlText, ReadsTheWholeText)
{
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetControlText(edit), L"");
    // Long enough to show that the text is not cut at a small fixed size.
    std::wstring text = L"user+tag@example.com " + std::wstring(3000, L'x');
    SetWindowTextW(edit, text.c_str());
    EXPECT_EQ(GetControlText(edit), text);
    DestroyWindow(edit);
}
