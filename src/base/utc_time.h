// Times as the log writes them: UTC seconds since 1970 in ISO 8601.
#pragma once

#include <cstdint>
#include <string>

// "YYYY-MM-DDThh:mm:ssZ" for seconds from 0000-01-01 to 9999-12-31 (the
// proleptic Gregorian calendar), else the number of seconds in decimal.
std::string isoUtcTime(std::int64_t seconds);

// The system clock's reading, UTC seconds since 1970. A run reads it once.
std::int64_t readClock();
