/*
 * Checks the placeholder formatting of FormatText, the printf-like StringPrintf and the number
 * conversions. FormatText picks arguments by position, so a translated text can reorder or repeat
 * them.
 */
#include "util/text.h"

#include <gtest/gtest.h>

TEST(FormatText, PlaceholderRules)
{
    struct Case
    {
        const wchar_t* format;
        const wchar_t* expected;
    } cases[] = {
        {L"100%", L"100%"},         // a percent sign at the end stays
        {L"50%% done", L"50% done"}, // doubled percent
        {L"a%xb", L"a%xb"},         // unknown letter: both kept
        {L"%0 and %G", L"%0 and %G"},
        {L"Select folder", L"Select folder"},
        {L"%2-%1", L"y-x"},
        {L"%1%1", L"xx"},
        {L"%2 %1 %2", L"y x y"},
        {L"Uploading: %1%%", L"Uploading: x%"},
    };
    // Each row gets the same arguments, x as the first and y as the second, so "%2-%1" gives
    // "y-x".
    for (const Case& c : cases)
        EXPECT_EQ(FormatText(c.format, L"x", L"y"), c.expected) << c.format;
}

TEST(FormatText, LetterPlaceholdersReachArgumentsTenToFifteen)
{
    const wchar_t* a[] = {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"ten", L"11", L"12", L"13", L"14", L"fifteen"};
    auto format = [&](const wchar_t* f) {
        return FormatText(f, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14]);
    };
    // Letters count on from 9 in either case: a is argument 10, at index 9 of the array, and f is
    // argument 15, at index 14.
    EXPECT_EQ(format(L"%A"), L"ten");
    EXPECT_EQ(format(L"%a"), L"ten");
    EXPECT_EQ(format(L"%f"), L"fifteen");
    // A placeholder is a single character long, so the 9 after %F starts nothing new by itself;
    // its own percent sign makes it argument 9.
    EXPECT_EQ(format(L"%F%9"), L"fifteen9");
}

TEST(FormatText, NullAndEmptyArguments)
{
    EXPECT_EQ(FormatText(L"%1", static_cast<const wchar_t*>(nullptr)), L"<null string>");
    EXPECT_EQ(FormatText(L"[%1]", L""), L"[]");
    EXPECT_EQ(FormatText(L"%1 file(s) out of %2 queued.", std::wstring(L"3"), L"5"), L"3 file(s) out of 5 queued.");
    // A placeholder beyond the arguments given is not read from outside the list.
    EXPECT_EQ(FormatText(L"%1 %3", L"a"), L"a <null string>");
}

TEST(StringPrintf, FollowsThePlatformRulesAndCutsAt1023)
{
    EXPECT_EQ(StringPrintf(L"%s: %s\n", L"Host", L"docs.google.com"), L"Host: docs.google.com\n");
    EXPECT_EQ(StringPrintf(L"MirrorFolder%d", 10), L"MirrorFolder10");
    EXPECT_EQ(Int64ToText(5000000000LL), L"5000000000");
    EXPECT_EQ(Int64ToText(-1), L"-1");
    // Written as a subtraction because 2147483648 does not fit an int and cannot simply be
    // negated.
    EXPECT_EQ(IntToText(-2147483647 - 1), L"-2147483648");

    std::wstring longText(2000, L'z');
    std::wstring result = StringPrintf(L"%s", longText.c_str());
    // 1023 characters and the terminator fill 1024; the rest is cut without an error.
    EXPECT_EQ(result.size(), 1023u);
    EXPECT_EQ(result, longText.substr(0, 1023));
}
