/*
 * Supplies the phaser's parameter table and catalogue record, which the accessors and range
 * helpers of plugin_metadata read, finding parameter records by enum value.
 */
#include "dsp/effects/phaser_metadata.h"

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_catalogue.h"

namespace effects {

// Record i must describe enum value i, because get_param_props, within_range and copy_defaults
// index by it. Each record opens with default, minimum and maximum: within_range turns a base_freq
// of 30000 into 20000.
constinit const std::array<param_props_entry, phaser_metadata::param_count + 1>
    phaser_metadata::param_props = join_params(
    std::to_array<param_props_entry>({
        {1000, 20, 20000, 0, 0x3100120, nullptr, "base_freq", "Center Freq"},
        {4000, 0, 10800, 0, 0x6000110, nullptr, "mod_depth", "Mod depth"},
        {0.1f, 0.01f, 20, 0, 0x3000120, nullptr, "mod_rate", "Mod rate"},
        {0.5f, -0.99f, 0.99f, 0, 0x2000140, nullptr, "feedback", "Feedback"},
        {6, 1, 12, 12, 0x111, nullptr, "stages", "# Stages"},
        {180, 0, 360, 9, 0x9000110, nullptr, "stereo", "Stereo phase"},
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
    }),
    end_of_params);

const plugin_info_record& phaser_metadata::plugin_info = plugin_catalogue[catalogue_phaser];

}  // namespace effects
