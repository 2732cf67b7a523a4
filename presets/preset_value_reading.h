#pragma once

#include "platform/plist/value.h"

#include <cstdint>
#include <optional>

namespace zov {

// The kinds and ranges a preset dictionary admits for its entries. Each
// gives nullopt for a value of another kind or out of range, which the
// readers then skip.

// "version", "number": an integer within the signed 64-bit range.
std::optional<std::int64_t> presetSignedInteger(const platform::plist::Value& value);

// "type", "subtype", "manufacturer": an integer from 0 to 4294967295.
std::optional<std::uint32_t> presetComponentCode(const platform::plist::Value& value);

// "address": any number from 0 up to the unsigned 64-bit range, a real
// losing its fraction.
std::optional<std::uint64_t> presetAddress(const platform::plist::Value& value);

// "value": any number that a float holds as a finite value (a real is
// rounded to the nearest float).
std::optional<float> presetFloat(const platform::plist::Value& value);

}  // namespace zov
