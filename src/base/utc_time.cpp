/*
 * Splits a second count into whole days and the seconds within the day, then works out the
 * calendar date by integer arithmetic alone, without the C library's time functions.
 */
#include "base/utc_time.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;
constexpr std::int64_t FIRST_SECOND = -62167219200; // 0000-01-01T00:00:00Z
constexpr std::int64_t LAST_SECOND = 253402300799;  // 9999-12-31T23:59:59Z

// Floor division, for times before 1970.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Division rounds toward zero, so one is taken off when signs differ and a remainder is left:
    // -1 / 86400 gives 0, corrected to -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

std::string isoUtcTime(std::int64_t seconds)
{
    // The limits keep the year within four digits and all fields within int.
    if (seconds < FIRST_SECOND || seconds > LAST_SECOND) return std::to_string(seconds);
    const std::int64_t days = floorDiv(seconds, SECONDS_PER_DAY);
    const std::int64_t second = seconds - days * SECONDS_PER_DAY;

    // The civil date of a day count, in eras of 400 years from 0000-03-01.
    const std::int64_t z = days + 719468;
    // An era has 146097 days. Day 0 (1970-01-01) has z 719468, so era 4 and dayOfEra 135080.
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing; day 135080 gives year 369, and dayOfYear 306.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    // Years here start in March, so January and February belong to the next calendar year: 369 +
    // 1600 + 1 = 1970.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2);

    char text[80]; // room for any int in each field: the compiler cannot know the ranges
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day), static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                  static_cast<int>(second % 60));
    return text;
}

std::int64_t readClock()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
