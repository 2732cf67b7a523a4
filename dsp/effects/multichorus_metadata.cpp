/*
 * Holds the constant tables that describe the chorus: parameter records looked up by the class's
 * par_ numbers, port names and a reference into the shared catalogue.
 */
#include "dsp/effects/multichorus_metadata.h"

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_catalogue.h"

namespace effects {

// Rows have to stay in the order of the par_ enumerators, as nothing ties them together but
// position: par_freq is 8, so the ninth row holds 100 Hz. A row too few would still compile and
// leave a zeroed record with null names at the end.
const param_props_entry multichorus_metadata::param_props[param_count] = {
    {5, 0.1f, 10, 0, 0x5100120, nullptr, "min_delay", "Min Delay"},
    {6, 0.1f, 10, 0, 0x5100120, nullptr, "mod_depth", "Mod Depth"},
    {0.1f, 0.01f, 20, 0, 0x3100120, nullptr, "mod_rate", "Mod Rate"},
    {180, 0, 360, 91, 0x9000110, nullptr, "stereo", "Stereo Phase"},
    {4, 1, 8, 8, 0x211, nullptr, "voices", "Voices"},
    {64, 0, 360, 91, 0x9000110, nullptr, "vphase", "Inter-Voice Phase"},
    {0.5f, 0, 4, 0, 0x2010130, nullptr, "amount", "Amount"},
    {0.5f, 0, 4, 0, 0x2010130, nullptr, "dry", "Dry Amount"},
    {100, 10, 20000, 0, 0x3100120, nullptr, "freq", "Center Frq 1"},
    {5000, 10, 20000, 0, 0x3100120, nullptr, "freq2", "Center Frq 2"},
    {0.125f, 0.125f, 8, 0, 0x2000120, nullptr, "q", "Q"},
    {0.75f, 0, 1, 0, 0x140, nullptr, "overlap", "Overlap"},
    {1, 0, 1, 0, 0x302, nullptr, "on", "Active"},
    level_in_param,
    level_out_param,
    meter_in_l_param,
    meter_in_r_param,
    meter_out_l_param,
    meter_out_r_param,
    clip_in_l_param,
    clip_in_r_param,
    clip_out_l_param,
    clip_out_r_param,
    {1, 0, 1, 0, 0x302, nullptr, "lfo", "LFO"},
};

// Inputs come first, so output k is at in_count + k: Out L is at 2.
const char* const multichorus_metadata::port_names[in_count + out_count] = {"In L", "In R", "Out L",
                                                                           "Out R"};

const plugin_info_record& multichorus_metadata::plugin_info = plugin_catalogue[catalogue_multichorus];

}  // namespace effects
