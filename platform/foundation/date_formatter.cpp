/*
 * Turns a date into English text in two steps: the date is first broken into calendar fields for
 * the chosen time zone, then the date and time parts are appended as their styles ask. With both
 * styles none the text is empty.
 */
#include "platform/foundation/date_formatter.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace platform::foundation {

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm brokenDown(Date date, const std::optional<long>& secondsFromGMT) {
    // Counted in whole seconds directly: the system clock's own conversion
    // goes through its nanoseconds, which end in 2262.
    std::time_t seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    std::tm parts{};
    if (secondsFromGMT) {
        // Shifting first and then reading the result as UTC gives the zone's wall clock: with
        // 3600, 23:30 UTC becomes 00:30 the next day.
        seconds += static_cast<std::time_t>(*secondsFromGMT);
        gmtime_r(&seconds, &parts);
    } else {
        localtime_r(&seconds, &parts);
    }
    return parts;
}

}  // namespace

std::string DateFormatter::string(Date date) const {
    const std::tm parts = brokenDown(date, secondsFromGMT);
    std::string text;
    char buffer[64];
    if (dateStyle == Style::medium) {
        std::snprintf(buffer, sizeof buffer, "%s %d, %d", kMonths.at(static_cast<std::size_t>(parts.tm_mon)),
                      parts.tm_mday, parts.tm_year + 1900);
        text += buffer;
    }
    if (timeStyle == Style::medium) {
        if (!text.empty()) {
            text += " at ";
        }
        // Hours 0 and 12 leave remainder 0 and show as 12; 15 shows as 3.
        const int hour12 = parts.tm_hour % 12 == 0 ? 12 : parts.tm_hour % 12;
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d %s", hour12, parts.tm_min, parts.tm_sec,
                      parts.tm_hour < 12 ? "AM" : "PM");
        text += buffer;
    }
    return text;
}

}  // namespace platform::foundation
