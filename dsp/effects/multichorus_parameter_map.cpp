/*
 * Turns a host setting between 0 and 1 into a parameter value, taking the range from the chorus's
 * parameter table and the formula from the row's kind.
 */
#include "dsp/effects/multichorus_parameter_map.h"

#include "dsp/primitives.h"

namespace effects {

float multichorus_parameter_value(const multichorus_parameter_row& row, float v) noexcept {
    const param_props_entry& props = multichorus_metadata::param_props[row.slot];
    const float min = props.min;
    const float max = props.max;
    v = dsp::within(v, 0.f, 1.f);
    switch (row.kind) {
        case multichorus_mapping::floored: {
            // The sum comes to about max * v, so small settings fall below min: for a delay of 0.1
            // to 10, v = 0.005 gives 0.05 and is raised to 0.1, while v = 0.5 gives 5.
            const float mapped = min + (max * v - min);
            return mapped < min ? min : mapped;
        }
        case multichorus_mapping::spanned: {
            // For 1 to 8 voices, v = 0.5 gives 4.5, a fraction that the engines cut to 4.
            const float mapped = min + (max - min) * v;
            return mapped < min ? min : mapped;
        }
        case multichorus_mapping::scaled:
            return max * v;
        case multichorus_mapping::direct:
            return v;
    }
    return v;
}

}  // namespace effects
