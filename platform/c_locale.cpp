#include "platform/c_locale.h"

#include <charconv>

namespace platform {

locale_t cLocale() {
    // The "C" locale is built into the C library: making it cannot fail.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

std::string fixedPoint(double value, int places) {
    // Long enough for the largest double with every digit before the point.
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places).ptr;
    return std::string(text, end);
}

std::string shortestDecimal(double value) {
    char text[32];  // the longest shortest form of a double is 24 characters
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

}  // namespace platform
