#pragma once

#include <cstdint>

namespace effects {

// One parameter of an effect: default, range, stepping, kind flags, the
// names of a choice parameter's values, and its identifier and display name.
struct param_props_entry {
    float default_value;
    float min;
    float max;
    // Positions of a stepped control, 0 for continuous (8 for an integer
    // 1..8, 361 for 0..360 degrees, 2 for a push button).
    float step;
    // Bit fields, carried with the tables and decoded by nobody here:
    // 0-3 value kind, 4-7 scale, 8-11 control, 12-15 control options,
    // 16-23 properties, 24-27 unit, 28-31 display.
    std::uint32_t flags;
    // Names of the values min..max of a choice parameter (max - min + 1 of
    // them, no end marker), or null.
    const char* const* choices;
    const char* short_name;
    const char* name;
};

}  // namespace effects
