#include "platform/plist/number_text.h"

#include "platform/ascii.h"
#include "platform/c_locale.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace platform::plist {

namespace {

constexpr std::string_view kBlanksAround = " \t\r\n";

std::string_view numberText(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanksAround);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanksAround) - first + 1);
}

// The whole of `digits` as an unsigned 64-bit number in `base`; nullopt for
// no digits, any other character, or a number beyond the range.
std::optional<std::uint64_t> magnitude(std::string_view digits, int base) {
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    // from_chars takes no sign, blank or prefix here, only digits.
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    if (digits.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<Integer> integerFromText(std::string_view text) {
    text = numberText(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const auto value = magnitude(text.substr(2), 16);
        return value ? std::optional(Integer::fromUnsigned(*value)) : std::nullopt;
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto value = magnitude(text, 10);
    if (!value) {
        return std::nullopt;
    }
    if (!negative) {
        return Integer::fromUnsigned(*value);
    }
    constexpr auto kLargestNegative = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (*value > kLargestNegative) {
        return std::nullopt;
    }
    // Two's complement of the magnitude: -2^63 included, without overflow.
    return Integer::fromSigned(static_cast<std::int64_t>(~*value + 1));
}

std::optional<double> realFromText(std::string_view text) {
    text = numberText(text);
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view unsigned_text = text;
    if (!unsigned_text.empty() && (unsigned_text.front() == '-' || unsigned_text.front() == '+')) {
        unsigned_text.remove_prefix(1);
    }
    if (equalIgnoringAsciiCase(unsigned_text, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (equalIgnoringAsciiCase(unsigned_text, "inf") || equalIgnoringAsciiCase(unsigned_text, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    // Digits or a point first: no second sign, no hexadecimal, no blanks.
    if (unsigned_text.empty() ||
        (unsigned_text.front() != '.' && (unsigned_text.front() < '0' || unsigned_text.front() > '9'))) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* end = unsigned_text.data() + unsigned_text.size();
    const auto [stop, error] = std::from_chars(unsigned_text.data(), end, value, std::chars_format::general);
    if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // from_chars gives no value beyond the range; strtod, in the "C"
        // locale, gives the infinity, the zero or the subnormal nearest.
        const std::string copy(unsigned_text);
        value = ::strtod_l(copy.c_str(), nullptr, cLocale());
    }
    return negative ? -value : value;
}

}  // namespace platform::plist
