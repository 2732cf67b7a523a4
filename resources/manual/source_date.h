#pragma once

#include <chrono>
#include <string>

namespace zov::resources {

// The manual's date where SOURCE_DATE_EPOCH sets none: the day the project began.
inline constexpr std::chrono::sys_seconds kFixedDate{std::chrono::seconds{1797033600}};  // 2026-12-12T00:00:00Z

// The date a built file carries, from `given`, the value of SOURCE_DATE_EPOCH
// (seconds since 1970, UTC) as the build systems of distributions set it:
// digits alone, up to the last second a document's date can carry
// (9999-12-31T23:59:59Z). Without one (unset, or set to nothing),
// kFixedDate; with any other value too, and `complaint` says why that value
// was not taken.
std::chrono::sys_seconds sourceDate(const char* given, std::string& complaint);

}  // namespace zov::resources
