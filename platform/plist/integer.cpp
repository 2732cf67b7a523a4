/*
 * Both conversions read the same 64 bits, as signed only when the flag says negative: all ones is
 * -1 or 18446744073709551615.
 */
#include "platform/plist/integer.h"

namespace platform::plist {

double Integer::toDouble() const {
    if (negative_) {
        return static_cast<double>(static_cast<std::int64_t>(bits_));
    }
    return static_cast<double>(bits_);
}

std::string Integer::text() const {
    if (negative_) {
        return std::to_string(static_cast<std::int64_t>(bits_));
    }
    return std::to_string(bits_);
}

}  // namespace platform::plist
