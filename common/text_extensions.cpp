/*
 * Turns codes, numbers and lists into the text forms the platform prints. stringValue looks up
 * each byte of a code and lets appendUtf8 encode the result. Both floating-point describe
 * overloads go through describeFloatingPoint, which deals with the special values, takes digits
 * and exponent from shortestDigits and then only places the point and zeros. The functions keep no
 * changing state between calls.
 */
#include "common/text_extensions.h"

#include "platform/ascii.h"
#include "platform/foundation/process_info.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zov {

namespace {

// Unicode code points of Mac OS Roman bytes 0x80...0xFF (0x00...0x7F are ASCII).
constexpr std::array<char32_t, 128> kMacRomanHigh{
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Appends one code point as one, two or three bytes, six low bits to each continuation byte:
// 0x2022 becomes E2 80 A2. On false nothing has been appended.
bool appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        return false;  // outside the range Mac OS Roman maps to
    }
    return true;
}

// Digits and exponent of the shortest round-trip form: value = 0.DIGITS × 10^exponent.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Takes a finite value only, as "inf" and "nan" have no exponent part to split at. T stays the
// caller's type because the shortest digits depend on it: 0.1f yields "1", but widened to double
// it would need many more digits to read back.
template <typename T>
ShortestDigits shortestDigits(T value) {
    // The longest shortest-form double takes 24 characters, so the conversion always fits and its
    // error code needs no check.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    ShortestDigits out;
    std::size_t i = 0;
    if (text[i] == '-') {
        out.negative = true;
        ++i;
    }
    const std::size_t e = text.find('e');
    for (; i < e; ++i) {
        if (text[i] != '.') {
            out.digits.push_back(text[i]);
        }
    }
    // The text has one digit before the point and the struct has none, hence the plus one: 48000
    // prints as "4.8e+04" and becomes digits "48" with exponent 5.
    out.exponent = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
    return out;
}

template <typename T>
std::string describeFloatingPoint(T value, T exponentFormAbove) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (value == 0) {
        // Negative zero compares equal to zero, so only the sign bit can tell them apart.
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    const ShortestDigits d = shortestDigits(value);
    std::string out = d.negative ? "-" : "";
    const int count = static_cast<int>(d.digits.size());
    // An exponent of -3 still means plain form, so 0.0001 stays "0.0001" and 0.00001 becomes
    // "1e-05". The upper test is strict: a value equal to the limit is written in full.
    if (d.exponent < -3 || std::fabs(value) > exponentFormAbove) {
        out += d.digits[0];
        if (count > 1) {
            out += ".";
            out += d.digits.substr(1);
        }
        // Back to one digit before the point, undoing the shift made in shortestDigits.
        const int exponent = d.exponent - 1;
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        // The exponent has at least two digits, so 5 is written "05"; three-digit exponents stay
        // as they are.
        if (magnitude < 10) {
            out += "0";
        }
        out += std::to_string(magnitude);
        return out;
    }
    if (d.exponent <= 0) {
        out += "0.";
        // Zeros fill the gap between point and first digit: 0.05 has digits "5" and exponent -1,
        // so one zero goes in.
        out.append(static_cast<std::size_t>(-d.exponent), '0');
        out += d.digits;
    } else if (d.exponent >= count) {
        // All digits lie left of the point: "48" with exponent 5 gets three zeros and then ".0",
        // giving "48000.0".
        out += d.digits;
        out.append(static_cast<std::size_t>(d.exponent - count), '0');
        out += ".0";
    } else {
        // The point falls inside the digits: "15" with exponent 1 splits into "1.5".
        out += d.digits.substr(0, static_cast<std::size_t>(d.exponent));
        out += ".";
        out += d.digits.substr(static_cast<std::size_t>(d.exponent));
    }
    return out;
}

}  // namespace

std::string stringValue(std::uint32_t value) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((value >> shift) & 0xFF);
        // The table starts at byte 0x80, hence the offset; lower bytes are already their own code
        // points.
        const char32_t c = byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80];
        if (!appendUtf8(text, c)) {
            return "FAIL";
        }
    }
    return text;
}

std::string uniqueName(std::optional<std::string_view> prefix) {
    const std::string unique = platform::foundation::ProcessInfo::processInfo().globallyUniqueString();
    if (!prefix) {
        return unique;
    }
    return std::string(*prefix) + "-" + unique;
}

std::string uppercased(std::string text) { return platform::asciiUppercased(std::move(text)); }

// Above 2^54 (2^25 for Float) the platform switches to the exponent form.
std::string describe(double value) { return describeFloatingPoint(value, 0x1.0p54); }

std::string describe(float value) { return describeFloatingPoint(value, 0x1.0p25f); }

std::string describeList(const std::vector<std::string>& texts) {
    // The second argument selects the header's template, which adds the brackets and separators;
    // this overload only supplies the quotes.
    return describeList(texts, [](const std::string& text) { return "\"" + text + "\""; });
}

}  // namespace zov
