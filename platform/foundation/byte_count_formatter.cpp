/*
 * Writes a byte count as a file size in decimal units, in steps of 1000. The unit is settled
 * first, on the rounded value, and the number is then printed with that unit's decimals: none for
 * KB, one for MB, two from GB up.
 */
#include "platform/foundation/byte_count_formatter.h"

#include "platform/c_locale.h"

#include <array>
#include <cmath>

namespace platform::foundation {

std::string ByteCountFormatter::fileSizeString(std::int64_t byteCount) {
    if (byteCount == 0) {
        return "Zero KB";
    }
    const std::string sign = byteCount < 0 ? "-" : "";
    // The magnitude as a double: exact below 2^53, and INT64_MIN has no
    // positive int64 counterpart.
    const double magnitude = std::fabs(static_cast<double>(byteCount));
    if (magnitude < 1000.0) {
        const long long bytes = static_cast<long long>(magnitude);
        return sign + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    static constexpr std::array<const char*, 6> units = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = magnitude / 1000.0;
    std::size_t unit = 0;
    // 1,500,000 starts as 1500 KB, is divided once and stops at 1.5 MB. EB has no successor, so
    // the loop ends there; INT64_MIN comes out as "-9.22 EB".
    while (unit + 1 < units.size()) {
        // Round first, so 999.9 KB becomes "1 MB" and not "1000 KB".
        const int digits = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
        const double scale = std::pow(10.0, digits);
        if (std::round(value * scale) / scale < 1000.0) {
            break;
        }
        value /= 1000.0;
        ++unit;
    }
    const int digits = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    std::string number = platform::fixedPoint(value, digits);
    // The point is checked first because a whole number's zeros count: "100" KB must not shrink to
    // "1", while "2.0" MB becomes "2".
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') {
            number.pop_back();
        }
        if (number.back() == '.') {
            number.pop_back();
        }
    }
    return sign + number + " " + units[unit];
}

}  // namespace platform::foundation
