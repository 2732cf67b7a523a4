/*
 * Supplies the constant data that describes the ring modulator: the waveform names, the parameter
 * table and the link to its catalogue record. The table is joined from three groups, the gains,
 * the shared meter records and the modulator with its two LFOs, and closed by an end record. Its
 * order has to follow the par_ enumerators, because the module's values are stored and looked up
 * by the same indices.
 */
#include "dsp/effects/ringmodulator_metadata.h"

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_catalogue.h"

namespace effects {

// The position in this list is the parameter value, so 3 means "Saw up". Three records below share
// it, each with the range 0..4; a new name needs a higher maximum in them.
const char* const ringmod_mode_names[5] = {"Sine", "Triangle", "Square", "Saw up", "Saw down"};

// A record starts with the default, the lowest and the highest value. The groups hold 3 + 8 + 26 =
// 37 records, and the end record fills the last of the param_count + 1 places. A record added or
// moved here needs the same change in the enumerators.
constinit const std::array<param_props_entry, ringmodulator_metadata::param_count + 1>
    ringmodulator_metadata::param_props = join_params(
    std::to_array<param_props_entry>({
        {0, 0, 1, 0, 0x302, nullptr, "bypass", "Bypass"},
        level_in_param,
        level_out_param,
    }),
    stereo_meter_params,
    std::to_array<param_props_entry>({
        {0, 0, 4, 0, 0x403, ringmod_mode_names, "mod_mode", "Modulator"},
        {1000, 1, 20000, 0, 0x3000120, nullptr, "mod_freq", "Mod Freq"},
        {0.5f, 0, 1, 0, 0x40, nullptr, "mod_amount", "Mod Amount"},
        {0.5f, 0, 1, 0, 0x2000140, nullptr, "mod_phase", "Mod Phase"},
        {0, -200, 200, 401, 0x6000110, nullptr, "mod_detune", "Mod Detune"},
        {0, 0, 1, 0, 0x302, nullptr, "mod_listen", "Listen"},
        {0, 0, 4, 0, 0x403, ringmod_mode_names, "lfo1_mode", "LFO 1"},
        {0.1f, 0.01f, 10, 0, 0x3000120, nullptr, "lfo1_freq", "LFO 1 Freq"},
        {0, 0, 1, 2, 0x602, nullptr, "lfo1_reset", "Reset 1"},
        {100, 1, 20000, 0, 0x3000120, nullptr, "lfo1_mod_freq_lo", "Mod Freq LO"},
        {10000, 1, 20000, 0, 0x3000120, nullptr, "lfo1_mod_freq_hi", "Mod Freq HI"},
        {0, 0, 1, 0, 0x302, nullptr, "lfo1_mod_freq_active", "Mod Freq Active"},
        {-100, -200, 200, 401, 0x6000110, nullptr, "lfo1_mod_detune_lo", "Mod Detune LO"},
        {100, -200, 200, 401, 0x6000110, nullptr, "lfo1_mod_detune_hi", "Mod Detune HI"},
        {0, 0, 1, 0, 0x302, nullptr, "lfo1_mod_detune_active", "Mod Detune Active"},
        {0, 0, 1, 0, 0x280800, nullptr, "lfo1_activity", "Activity 1"},
        {0, 0, 4, 0, 0x403, ringmod_mode_names, "lfo2_mode", "LFO 2"},
        {0.2f, 0.01f, 10, 0, 0x3000120, nullptr, "lfo2_freq", "LFO 2 Freq"},
        {0, 0, 1, 2, 0x602, nullptr, "lfo2_reset", "Reset 2"},
        {0.05f, 0.01f, 10, 0, 0x3000120, nullptr, "lfo2_lfo1_freq_lo", "LFO Freq LO"},
        {0.5f, 0.01f, 10, 0, 0x3000120, nullptr, "lfo2_lfo1_freq_hi", "LFO Freq HI"},
        {0, 0, 1, 0, 0x302, nullptr, "lfo2_lfo1_freq_active", "LFO 1 Freq Active"},
        {0.3f, 0, 1, 0, 0x40, nullptr, "lfo2_mod_amount_lo", "Mod Amount LO"},
        {0.6f, 0, 1, 0, 0x40, nullptr, "lfo2_mod_amount_hi", "Mod Amount HI"},
        {0, 0, 1, 0, 0x302, nullptr, "lfo2_mod_amount_active", "Mod Amount Active"},
        {0, 0, 1, 0, 0x280800, nullptr, "lfo2_activity", "Activity 2"},
    }),
    end_of_params);

const plugin_info_record& ringmodulator_metadata::plugin_info =
    plugin_catalogue[catalogue_ringmodulator];

}  // namespace effects
