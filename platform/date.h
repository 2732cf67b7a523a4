#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// A point in time, with the precision of the system clock.
using Date = std::chrono::system_clock::time_point;

// 2001-01-01 00:00:00 UTC, the reference date of the platform's dates and of
// the property-list format, which counts seconds from it.
inline constexpr Date referenceDate{std::chrono::seconds(978307200)};

// The date `seconds` and `nanoseconds` (0 to 999999999) after 1970-01-01
// 00:00:00 UTC, as the file system's clocks give them. Dates beyond what
// Date holds (before 1677 or after 2262: a file may be dated to 2446 and
// further) are held to its first or last point in time.
Date dateFromUnixTime(std::int64_t seconds, std::int64_t nanoseconds);

// The date as the platform describes it in diagnostics: UTC, seconds
// precision, "2024-01-05 15:04:05 +0000".
std::string describe(Date date);

}  // namespace platform
