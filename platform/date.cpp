/*
 * Turns file-system times into dates, holding overflow to the range's ends, and prints dates as
 * UTC text.
 */
#include "platform/date.h"

#include <cstdio>
#include <ctime>
#include <ratio>
#include <type_traits>

namespace platform {

Date dateFromUnixTime(std::int64_t seconds, std::int64_t nanoseconds) {
    static_assert(std::is_same_v<Date::period, std::micro>, "dates count microseconds");
    Date::rep ticks = 0;
    // Floor also rounds negative counts down: 1,999 ns gives 1 µs, and -1 ns gives -1 µs where a
    // cast would give 0.
    const Date::rep microseconds =
        std::chrono::floor<std::chrono::microseconds>(std::chrono::nanoseconds(nanoseconds)).count();
    // Either step may overflow: 10^13 seconds would need 10^19 ticks, past the 64-bit limit of
    // about 9.22 * 10^18, so the result is Date::max().
    if (__builtin_mul_overflow(seconds, Date::rep{1'000'000}, &ticks) ||
        __builtin_add_overflow(ticks, microseconds, &ticks)) {
        return seconds < 0 ? Date::min() : Date::max();
    }
    return Date(Date::duration(ticks));
}

std::string describe(Date date) {
    // Counted in whole seconds directly: the system clock's own conversion
    // goes through its nanoseconds, which end in 2262.
    const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

}  // namespace platform
