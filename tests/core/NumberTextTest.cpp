/*
 * Checks fixedDecimals against a table of expected texts.
 */
#include "core/NumberText.h"

#include <gtest/gtest.h>

TEST (NumberText, FixedDecimalsRoundsHalvesAwayFromZero)
{
    // As a double, 2.675 lies slightly below its decimal value, yet must give 2.68; the exact tie
    // 0.125 gives 0.13, and -0.00004 loses its sign along with its digits.
    const std::tuple<double, int, const char*> cases[] = {
        { 0.03125, 4, "0.0313" }, { -0.03125, 4, "-0.0313" }, { 0.125, 2, "0.13" },
        { 2.675, 2, "2.68" }, { 1.0049999, 2, "1.00" }, { 0.5, 0, "1" }, { -0.5, 0, "-1" },
        { 9.9996, 3, "10.000" }, { 123456.0, 4, "123456.0000" }, { 1e12 + 0.5, 0, "1000000000001" },
        { -0.00004, 4, "0.0000" }, { 0.0, 1, "0.0" }, { 1000.0 / 1000.0, 1, "1.0" }, { 20.0, 1, "20.0" },
        { 0.3, 2, "0.30" }, { 127.0, 4, "127.0000" },
    };
    for (auto [value, decimals, expected] : cases)
        EXPECT_EQ (zembrit::fixedDecimals (value, decimals), expected) << value << " " << decimals;
}
