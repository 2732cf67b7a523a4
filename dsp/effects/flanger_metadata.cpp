/*
 * Builds the flanger's parameter table at compile time from its own records, the shared gains and
 * the shared meter block. Records match the header's enum by position alone, so the two must
 * change together.
 */
#include "dsp/effects/flanger_metadata.h"

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_catalogue.h"

namespace effects {

// The parts give 11 + 8 + 1 = 20 records; a sum other than param_count does not compile. The LFO
// switch follows the meters, at index 19.
constinit const std::array<param_props_entry, flanger_metadata::param_count>
    flanger_metadata::param_props = join_params(
    std::to_array<param_props_entry>({
        {0.5f, 0.1f, 10, 0, 0x5100120, nullptr, "min_delay", "Min delay"},
        {2, 0.1f, 10, 0, 0x5000120, nullptr, "mod_depth", "Mod depth"},
        {0.1f, 0.01f, 20, 0, 0x3000120, nullptr, "mod_rate", "Mod rate"},
        {0.8f, -0.99f, 0.99f, 0, 0x2000140, nullptr, "feedback", "Feedback"},
        {90, 0, 360, 9, 0x9000110, nullptr, "stereo", "Stereo phase"},
        {0, 0, 1, 2, 0x602, nullptr, "reset", "Reset"},
        {0.5f, 0, 4, 0, 0x2010130, nullptr, "amount", "Amount"},
        {1, 0, 4, 0, 0x2010130, nullptr, "dry", "Dry Amount"},
        {1, 0, 1, 0, 0x302, nullptr, "on", "Active"},
        level_in_param,
        level_out_param,
    }),
    stereo_meter_params,
    std::to_array<param_props_entry>({
        {1, 0, 1, 0, 0x302, nullptr, "lfo", "LFO"},
    }));

const plugin_info_record& flanger_metadata::plugin_info = plugin_catalogue[catalogue_flanger];

}  // namespace effects
