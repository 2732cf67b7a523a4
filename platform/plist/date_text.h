#pragma once

#include "platform/date.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::plist {

// The text of a date element of an XML property list: the date in UTC to the
// second, "2001-01-01T00:00:00Z", years 0001 to 9999. Files written on other
// systems hold dates far from today ("4001-01-01T00:00:00Z" stands for the
// distant future, "0001-01-01T00:00:00Z" for the distant past), so the whole
// range is read and written as it stands. Digits only: the same in every
// locale. Any thread.

// The date `text` names, blanks around it allowed; nullopt for any other
// text (another form, a month, day or time that does not exist).
std::optional<Date> dateFromText(std::string_view text);

// The text of `date`, rounded down to the second; nullopt for a date outside
// the years 0001 to 9999.
std::optional<std::string> textOfDate(Date date);

}  // namespace platform::plist
