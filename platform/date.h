#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// A point in time, to the microsecond, some 292,000 years either way of
// 1970. Dates reach far beyond the years 1677 to 2262 that the system
// clock's nanoseconds hold: property lists written on other systems stand
// for "distant future" with 4001-01-01, and a file may be dated to 2446.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Now, to the microsecond.
inline Date currentDate() {
    return std::chrono::floor<Date::duration>(std::chrono::system_clock::now());
}

// 2001-01-01 00:00:00 UTC, the reference date of the platform's dates and of
// the property-list format, which counts seconds from it.
inline constexpr Date referenceDate{std::chrono::seconds(978307200)};

// The date `seconds` and `nanoseconds` (0 to 999999999) after 1970-01-01
// 00:00:00 UTC, as the file system's clocks give them, rounded down to the
// microsecond. Dates beyond what Date holds are held to its first or last
// point in time.
Date dateFromUnixTime(std::int64_t seconds, std::int64_t nanoseconds);

// The date as the platform describes it in diagnostics: UTC, seconds
// precision, "2024-01-05 15:04:05 +0000".
std::string describe(Date date);

}  // namespace platform
