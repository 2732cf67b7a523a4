#pragma once

#include "platform/foundation/date.h"

#include <optional>
#include <string>

namespace platform::foundation {

// Dates as text in the styles of the platform's date formatter. The English
// (United States) forms are the ones this system shows: medium date
// "Jan 5, 2024", medium time "3:04:05 PM", both "Jan 5, 2024 at 3:04:05 PM".
// Other locales fall back to the same forms.
class DateFormatter {
public:
    enum class Style { none, medium };

    Style dateStyle = Style::none;
    Style timeStyle = Style::none;
    std::string locale = "en_US";
    // Offset of the time zone to show, in seconds east of Greenwich; the
    // process's local time zone when absent.
    std::optional<long> secondsFromGMT;

    std::string string(Date date) const;
};

}  // namespace platform::foundation
