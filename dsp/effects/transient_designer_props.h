#pragma once

#include "dsp/effects/param_props_entry.h"

namespace effects {

// The parameter table of the family's transient designer: 26 records and an
// all-zero end record. This library has no transient designer module; the
// table describes it.
inline constexpr int transient_designer_param_count = 26;

// The rows of the settings the transient shaper core takes.
inline constexpr int transient_designer_attack_time = 12;
inline constexpr int transient_designer_attack_boost = 13;
inline constexpr int transient_designer_sustain_threshold = 14;
inline constexpr int transient_designer_release_time = 15;
inline constexpr int transient_designer_release_boost = 16;
inline constexpr int transient_designer_lookahead = 19;
extern const param_props_entry transient_designer_param_props[transient_designer_param_count + 1];

}  // namespace effects
