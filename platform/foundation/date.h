#pragma once

#include <chrono>
#include <string>

namespace platform::foundation {

// A point in time, with the precision of the system clock.
using Date = std::chrono::system_clock::time_point;

// The date as the platform describes it in diagnostics: UTC, seconds
// precision, "2024-01-05 15:04:05 +0000".
std::string describe(Date date);

}  // namespace platform::foundation
