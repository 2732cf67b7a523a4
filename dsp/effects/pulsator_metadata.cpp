/*
 * Supplies the pulsator's value names, parameter table and catalogue record, which plugin_metadata
 * hands out and pulsator_audio_module draws its defaults from.
 */
#include "dsp/effects/pulsator_metadata.h"

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_catalogue.h"

namespace effects {

const char* const pulsator_mode_names[5] = {"Sine", "Triangle", "Square", "Saw up", "Saw down"};
// Entry i names the multiplier widths[i] in pulsator_audio_module::apply_params, from 0.125 for "8
// Periods" to 2 for "Half Period", so both tables must keep the same order.
const char* const pulsator_pulse_width[5] = {"8 Periods", "4 Periods", "2 Periods", "1 Period",
                                             "Half Period"};
// Entry i also selects values[par_bpm + i] as the rate, so the order must match the bpm, ms, hz
// and bpm_host records.
const char* const periodical_mode_names[4] = {"BPM", "ms", "Hz", "Sync"};

// A record's range must fit its list of names: timing spans 0..3, hence four names.
constinit const std::array<param_props_entry, pulsator_metadata::param_count + 1>
    pulsator_metadata::param_props = join_params(
    std::to_array<param_props_entry>({
        {0, 0, 1, 0, 0x302, nullptr, "bypass", "Bypass"},
        level_in_param,
        level_out_param,
    }),
    stereo_meter_params,
    std::to_array<param_props_entry>({
        {0, 0, 4, 0, 0x403, pulsator_mode_names, "mode", "Mode"},
        {1, 0, 1, 0, 0x40, nullptr, "amount", "Modulation"},
        {0, 0, 1, 0, 0x40, nullptr, "offset_l", "Offset L"},
        {0.5f, 0, 1, 0, 0x40, nullptr, "offset_r", "Offset R"},
        {0, 0, 1, 0, 0x302, nullptr, "mono", "Mono-in"},
        {0, 0, 1, 2, 0x602, nullptr, "reset", "Reset"},
        {3, 0, 4, 0, 0x403, pulsator_pulse_width, "pulsewidth", "Pulse Width"},
        {2, 0, 3, 0, 0x403, periodical_mode_names, "timing", "Timing"},
        {120, 30, 300, 1, 0x8000110, nullptr, "bpm", "BPM"},
        {500, 10, 2000, 1, 0x5000111, nullptr, "ms", "ms"},
        {2, 0.01f, 100, 0, 0x3000120, nullptr, "hz", "Frequency"},
        {120, 1, 300, 1, 0x18000110, nullptr, "bpm_host", "Host BPM"},
    }),
    end_of_params);

const plugin_info_record& pulsator_metadata::plugin_info = plugin_catalogue[catalogue_pulsator];

}  // namespace effects
