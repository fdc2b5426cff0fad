/*
 * Checks from a table which number VariantNumber reads from a title: 0 for the base itself, n for
 * base_n, -1 for a title that is no variant.
 */
#include "engine/copy_check.h"

#include <gtest/gtest.h>

TEST(VariantNumber, NumberedTitlesOfABase)
{
    struct Case
    {
        const wchar_t* titleBase;
        long number;
    } cases[] = {
        {L"report", 0},      {L"REPORT", 0},          {L"report_2", 2},       {L"Report_17", 17},
        {L"report_0", -1},   {L"report_x", -1},       {L"report_2a", -1},     {L"report__2", -1},
        {L"report_", -1},    {L"report_-3", -1},      {L"report_+3", 3},      {L"report_ 3", 3},
        {L"report_2147483646", 2147483646},           {L"report_2147483647", -1},
        {L"report_99999999999", -1},                  {L"repor", -1},         {L"reports", -1},
        {L"xreport_2", -1},
    };
    // 2147483647 is refused and 2147483646 accepted, so the number after an accepted one still
    // fits a 32-bit long.
    for (const Case& c : cases)
        EXPECT_EQ(VariantNumber(c.titleBase, L"report"), c.number) << c.titleBase;
}
