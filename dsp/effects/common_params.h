#pragma once

#include "dsp/effects/param_props_entry.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace effects {

// Parameter records that many effects of the family share word for word:
// input and output gain, and the four level meters and four clip lights a
// stereo effect writes. Tables copy them at their positions.
inline constexpr param_props_entry level_in_param{1, 0.015625f, 64, 0, 0x1010130, nullptr,
                                                  "level_in", "Input Gain"};
inline constexpr param_props_entry level_out_param{1, 0.015625f, 64, 0, 0x1010130, nullptr,
                                                   "level_out", "Output Gain"};

inline constexpr param_props_entry meter_in_l_param{0, 0, 1, 0, 0x1284730, nullptr, "meter_inL", "Meter-InL"};
inline constexpr param_props_entry meter_in_r_param{0, 0, 1, 0, 0x1284730, nullptr, "meter_inR", "Meter-InR"};
inline constexpr param_props_entry meter_out_l_param{0, 0, 1, 0, 0x1284730, nullptr, "meter_outL", "Meter-OutL"};
inline constexpr param_props_entry meter_out_r_param{0, 0, 1, 0, 0x1284730, nullptr, "meter_outR", "Meter-OutR"};

inline constexpr param_props_entry clip_in_l_param{0, 0, 1, 0, 0x280800, nullptr, "clip_inL", "0dB-InL"};
inline constexpr param_props_entry clip_in_r_param{0, 0, 1, 0, 0x280800, nullptr, "clip_inR", "0dB-InR"};
inline constexpr param_props_entry clip_out_l_param{0, 0, 1, 0, 0x280800, nullptr, "clip_outL", "0dB-OutL"};
inline constexpr param_props_entry clip_out_r_param{0, 0, 1, 0, 0x280800, nullptr, "clip_outR", "0dB-OutR"};

// The four level meters and four clip lights of a stereo effect, in the
// order the tables hold them.
inline constexpr std::array<param_props_entry, 8> stereo_meter_params{
    meter_in_l_param, meter_in_r_param, meter_out_l_param, meter_out_r_param,
    clip_in_l_param,  clip_in_r_param,  clip_out_l_param,  clip_out_r_param};

// A table with nothing after its last record: the all-zero end record.
inline constexpr std::array<param_props_entry, 1> end_of_params{};

// One parameter table from its parts, in order.
template <std::size_t... N>
constexpr std::array<param_props_entry, (N + ...)> join_params(
    const std::array<param_props_entry, N>&... parts) {
    std::array<param_props_entry, (N + ...)> all{};
    auto out = all.begin();
    ((out = std::copy(parts.begin(), parts.end(), out)), ...);
    return all;
}

// The port names of a stereo effect, inputs first.
inline constexpr const char* stereo_port_names[] = {"In L", "In R", "Out L", "Out R"};

}  // namespace effects
