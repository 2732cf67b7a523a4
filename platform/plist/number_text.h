#pragma once

#include "platform/plist/integer.h"

#include <optional>
#include <string_view>

namespace platform::plist {

// The text of the integer and real elements of an XML property list, as
// the format's readers take it. Blanks around the number are allowed. The
// same in every locale of the process and the thread. Any thread.

// An integer: decimal digits with an optional sign (leading zeros are
// decimal too: "010" is ten), or "0x" and hexadecimal digits without a
// sign; within the signed or the unsigned 64-bit range. nullopt for any
// other text.
std::optional<Integer> integerFromText(std::string_view text);

// A real: a decimal number with an optional sign and exponent ("-2.5e-3",
// ".5", "1E3"), or nan, inf or infinity in any case with an optional sign.
// A magnitude beyond the double range is an infinity, one below it zero or
// the nearest subnormal. nullopt for any other text (hexadecimal floats
// included).
std::optional<double> realFromText(std::string_view text);

}  // namespace platform::plist
