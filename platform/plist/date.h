#pragma once

namespace platform::plist {

// A point in time: seconds since 2001-01-01 00:00:00 UTC, the reference date
// of the property-list format. The XML form keeps whole seconds.
struct Date {
    double timeIntervalSinceReferenceDate = 0.0;

    bool operator==(const Date&) const = default;
};

}  // namespace platform::plist
