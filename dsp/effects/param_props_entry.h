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
    // Bit fields, carried with the tables: 0-3 value kind, 4-7 scale, 8-11
    // control, 12-15 control options, 16-23 properties, 24-27 unit, 28-31
    // display. The module frame reads two of them (see below); nothing
    // else decodes them.
    std::uint32_t flags;
    // Names of the values min..max of a choice parameter (max - min + 1 of
    // them, no end marker), or null.
    const char* const* choices;
    const char* short_name;
    const char* name;
};

// A value the module writes (a level meter, a clip light): property bit 19.
constexpr bool written_by_module(const param_props_entry& p) noexcept {
    return (p.flags & 0x80000u) != 0;
}

// A gain (scale 3): its control's bottom end is silence, so it reaches
// down to 0 below the table's lowest value.
constexpr bool is_gain(const param_props_entry& p) noexcept {
    return ((p.flags >> 4) & 0xFu) == 3;
}

// v as a module runs with it: NaN as the default, anything else held to
// the table range (from 0 for a gain).
constexpr float held_value(const param_props_entry& p, float v) noexcept {
    if (v != v) {
        return p.default_value;
    }
    const float low = is_gain(p) && p.min > 0 ? 0.f : p.min;
    return v < low ? low : (v > p.max ? p.max : v);
}

}  // namespace effects
