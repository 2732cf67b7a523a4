/*
 * Converts between dates and their fixed 20-character UTC text. Reading trims blanks, holds the
 * text against a shape character by character, and only then takes the numbers from their fixed
 * positions and checks them against the calendar and the clock. Writing checks the range first,
 * then splits the date into a midnight and the time since it.
 */
#include "platform/plist/date_text.h"

#include <chrono>
#include <cstdio>

namespace platform::plist {

namespace {

using namespace std::chrono;

// Where digits and where these very characters stand.
constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
constexpr std::string_view kBlanks = " \t\r\n";

constexpr Date kFirst = sys_days(year(1) / January / 1);
// The first moment past the range, itself excluded, so that fractions of the last second of 9999
// still count as inside.
constexpr Date kBeyond = sys_days(year(10000) / January / 1);

// The number that the digits text[at, at + count) spell, known to be digits.
int number(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<Date> dateFromText(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    if (text.size() != kShape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        // A '0' in the shape accepts any digit; number() relies on this, as it checks nothing
        // itself.
        const bool fits = kShape[i] == '0' ? text[i] >= '0' && text[i] <= '9' : text[i] == kShape[i];
        if (!fits) {
            return std::nullopt;
        }
    }
    const year_month_day day{year(number(text, 0, 4)), month(static_cast<unsigned>(number(text, 5, 2))),
                             std::chrono::day(static_cast<unsigned>(number(text, 8, 2)))};
    const int hour = number(text, 11, 2);
    const int minute = number(text, 14, 2);
    const int second = number(text, 17, 2);
    // The calendar counts year 0 as valid, so it is refused separately; ok() refuses days such as
    // 02-30. A leap second, :60, is refused too.
    if (day.year() == year(0) || !day.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return Date(sys_days(day)) + hours(hour) + minutes(minute) + seconds(second);
}

std::optional<std::string> textOfDate(Date date) {
    // Keeps the year to four digits, so the text always fits the buffer below.
    if (date < kFirst || date >= kBeyond) {
        return std::nullopt;
    }
    // Rounds towards the past before 1970 as well: half a second before 1970 gives 23:59:59 of the
    // day before, where a cast would cut towards zero and give 1970.
    const auto second = floor<seconds>(date);
    const auto midnight = floor<days>(second);
    const year_month_day day{midnight};
    const hh_mm_ss time{second - midnight};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return std::string(text);
}

}  // namespace platform::plist
