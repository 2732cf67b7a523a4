#pragma once

namespace effects {

// The names of the 13 modes of dsp::biquad_filter_module, by mode number.
extern const char* const filter_choices[13];

}  // namespace effects
