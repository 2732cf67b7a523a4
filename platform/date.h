#pragma once

#include <chrono>
#include <string>

namespace platform {

// A point in time, with the precision of the system clock.
using Date = std::chrono::system_clock::time_point;

// 2001-01-01 00:00:00 UTC, the reference date of the platform's dates and of
// the property-list format, which counts seconds from it.
inline constexpr Date referenceDate{std::chrono::seconds(978307200)};

// The date as the platform describes it in diagnostics: UTC, seconds
// precision, "2024-01-05 15:04:05 +0000".
std::string describe(Date date);

}  // namespace platform
