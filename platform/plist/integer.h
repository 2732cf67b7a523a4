#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::plist {

// A property-list integer. The format carries the whole signed 64-bit range
// and the whole unsigned 64-bit range in one kind, so the value keeps its sign
// beside its 64 bits instead of forcing one interpretation on the reader.
class Integer {
public:
    constexpr Integer() = default;

    static constexpr Integer fromSigned(std::int64_t value) {
        return Integer(value < 0, static_cast<std::uint64_t>(value));
    }
    static constexpr Integer fromUnsigned(std::uint64_t value) { return Integer(false, value); }

    constexpr bool isNegative() const { return negative_; }

    // The value when it lies within the signed 64-bit range.
    constexpr std::optional<std::int64_t> signedValue() const {
        if (!negative_ && bits_ > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(bits_);
    }
    // The value when it is not negative.
    constexpr std::optional<std::uint64_t> unsignedValue() const {
        if (negative_) {
            return std::nullopt;
        }
        return bits_;
    }

    // The nearest double (exact up to 2^53).
    double toDouble() const;
    // Decimal text, with a minus sign when negative.
    std::string text() const;

    constexpr bool operator==(const Integer&) const = default;

private:
    constexpr Integer(bool negative, std::uint64_t bits) : negative_(negative), bits_(bits) {}

    bool negative_ = false;
    std::uint64_t bits_ = 0;  // two's complement when negative
};

}  // namespace platform::plist
