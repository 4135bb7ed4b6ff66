#include "base/utc_time.h"

#include <gtest/gtest.h>

namespace {

TEST(IsoUtcTime, WritesTheCivilDateAndTime)
{
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1900000000, "2030-03-17T17:46:40Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {951868799, "2000-02-29T23:59:59Z"},
        {4107542400, "2100-03-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {-62167219200, "0000-01-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {253402300800, "253402300800"},
        {-62167219201, "-62167219201"},
    };
    for (const auto& c : cases) EXPECT_EQ(isoUtcTime(c.seconds), c.text) << c.seconds;
}

TEST(ReadClock, ReadsTheSystemClock)
{
    // Any run of these tests is after the time they were written, and long
    // before the year 9999.
    const std::int64_t now = readClock();
    EXPECT_GT(now, 1796000000);
    EXPECT_LT(now, 253402300799);
}

} // namespace
