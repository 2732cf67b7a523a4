#pragma once

#include "dsp/effects/param_props_entry.h"

namespace effects {

// The parameter table of the family's transient designer: 26 records and an
// all-zero end record. This library has no transient designer module; the
// table describes it.
inline constexpr int transient_designer_param_count = 26;
extern const param_props_entry transient_designer_param_props[transient_designer_param_count + 1];

}  // namespace effects
