#pragma once

#include "platform/audiounit/au_parameter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace zov {

// The range that the values of one parameter are held to. Every road by
// which a value reaches the unit (the host through the tree or through
// render events, a state, a preset, a control change, the editor) ends in
// the kernel's store, which holds the value there; so what the unit plays
// is what its state saves, and restoring that state plays it again.
struct ParameterRange {
    platform::audiounit::AUValue min = -std::numeric_limits<platform::audiounit::AUValue>::infinity();
    platform::audiounit::AUValue max = std::numeric_limits<platform::audiounit::AUValue>::infinity();

    // The value as the parameter holds it: within [min, max], an infinity
    // at the end it points to, and zero without a sign, since a state saved
    // to a file keeps none (-0 would play as 0 but come back as another
    // value). None for NaN, which names no value at all: the parameter
    // keeps the one it had.
    std::optional<platform::audiounit::AUValue> hold(platform::audiounit::AUValue value) const noexcept {
        if (std::isnan(value)) {
            return std::nullopt;
        }
        return std::clamp(value, min, max) + 0.0f;  // -0 + 0 is +0; every other value is unchanged
    }
};

// The range the tree declares for `parameter`.
inline ParameterRange rangeOf(const platform::audiounit::AUParameter& parameter) {
    return {parameter.minValue(), parameter.maxValue()};
}

}  // namespace zov
