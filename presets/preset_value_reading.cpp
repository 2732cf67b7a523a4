/*
 * Converts property-list numbers to the exact types that a preset stores, refusing a value that
 * would wrap or overflow. The version, number and code readers take integers only, while addresses
 * and parameter values may also be reals.
 */
#include "presets/preset_value_reading.h"

#include <cmath>
#include <limits>

namespace zov {

std::optional<std::int64_t> presetSignedInteger(const platform::plist::Value& value) {
    const auto* integer = value.asInteger();
    return integer != nullptr ? integer->signedValue() : std::nullopt;
}

std::optional<std::uint32_t> presetComponentCode(const platform::plist::Value& value) {
    const auto* integer = value.asInteger();
    if (integer == nullptr) {
        return std::nullopt;
    }
    // The range is tested before the cast, which would otherwise turn 4294967296 into 0.
    const auto code = integer->unsignedValue();
    if (!code || *code > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*code);
}

std::optional<std::uint64_t> presetAddress(const platform::plist::Value& value) {
    if (const auto* integer = value.asInteger()) {
        return integer->unsignedValue();
    }
    const auto real = value.asReal();
    // 2^64 is the first double past the unsigned range.
    if (!real || !(*real >= 0.0 && *real < 18446744073709551616.0)) {
        // NaN ends here too, because it fails both comparisons; casting it to an integer would be
        // undefined.
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*real);
}

std::optional<float> presetFloat(const platform::plist::Value& value) {
    if (const auto* integer = value.asInteger()) {
        // No range check is needed: even 2^64 is far below the largest float.
        return static_cast<float>(integer->toDouble());
    }
    const auto real = value.asReal();
    // Kept as a double so that 1e39 is compared before it is narrowed.
    constexpr double largest = std::numeric_limits<float>::max();
    if (!real || !(std::fabs(*real) <= largest)) {
        return std::nullopt;
    }
    return static_cast<float>(*real);
}

}  // namespace zov
