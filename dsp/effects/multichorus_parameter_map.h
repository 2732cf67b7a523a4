#pragma once

#include "dsp/effects/multichorus_metadata.h"

#include <array>

namespace effects {

// How a host's normalised chorus setting v becomes the module's own
// parameter value. min and max are those of the parameter's table record,
// so a range is written once, in the table.
enum class multichorus_mapping : unsigned char {
    floored,  // min + (max * v - min), raised to min: delays, rate, centres, Q
    spanned,  // min + (max - min) * v, raised to min: the voice count
    scaled,   // max * v: the phases in degrees and the dry and wet levels
    direct,   // v itself: overlap, the LFO and Active switches, the gains
};

struct multichorus_parameter_row {
    int slot;  // the module's parameter index
    multichorus_mapping kind;
};

// The sixteen settings a host drives the chorus with, in the host's order:
// setting i is row i. The host's own address table is checked against these
// rows where it is declared.
inline constexpr std::array<multichorus_parameter_row, 16> multichorus_parameter_map{{
    {multichorus_metadata::par_delay, multichorus_mapping::floored},
    {multichorus_metadata::par_depth, multichorus_mapping::floored},
    {multichorus_metadata::par_rate, multichorus_mapping::floored},
    {multichorus_metadata::par_stereo, multichorus_mapping::scaled},
    {multichorus_metadata::par_voices, multichorus_mapping::spanned},
    {multichorus_metadata::par_vphase, multichorus_mapping::scaled},
    {multichorus_metadata::par_freq, multichorus_mapping::floored},
    {multichorus_metadata::par_freq2, multichorus_mapping::floored},
    {multichorus_metadata::par_q, multichorus_mapping::floored},
    {multichorus_metadata::par_overlap, multichorus_mapping::direct},
    {multichorus_metadata::par_lfo, multichorus_mapping::direct},
    {multichorus_metadata::par_dryamount, multichorus_mapping::scaled},
    {multichorus_metadata::par_amount, multichorus_mapping::scaled},
    {multichorus_metadata::par_on, multichorus_mapping::direct},
    {multichorus_metadata::par_level_in, multichorus_mapping::direct},
    {multichorus_metadata::par_level_out, multichorus_mapping::direct},
}};

// The module value of a normalised setting, computed in single precision.
// v is first limited to its range 0..1 (NaN counts as 0), so every value
// lands inside the range its row gives: the voice count 1..8 (8 only at
// v = 1), the minimum delay 0.1..10 ms, the gains 0..1, and so on.
float multichorus_parameter_value(const multichorus_parameter_row& row, float v) noexcept;

}  // namespace effects
