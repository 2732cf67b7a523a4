/*
 * Supplies the constant data that describes the rotary speaker: the speed mode names, the
 * parameter table and the link to its catalogue record.
 */
#include "dsp/effects/rotary_speaker_metadata.h"

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_catalogue.h"

namespace effects {

// The order is that of the mode numbers set_vibrato works with, so a name cannot be moved without
// changing the mode logic.
const char* const rotary_speaker_speed_names[6] = {"Off", "Chorale", "Tremolo", "HoldPedal",
                                                   "ModWheel", "Manual"};

// The order must match the par_ enumerators: 15 records here and 8 meter records make 23, and the
// end record takes the last place. The default of "Speed Mode" is also what set_vibrato falls back
// to when the value is NaN.
constinit const std::array<param_props_entry, rotary_speaker_metadata::param_count + 1>
    rotary_speaker_metadata::param_props = join_params(
    std::to_array<param_props_entry>({
        {5, 0, 5, 1.01f, 0x403, rotary_speaker_speed_names, "vib_speed", "Speed Mode"},
        {0.5f, 0, 1, 0, 0x140, nullptr, "spacing", "Tap Spacing"},
        {0.5f, 0, 1, 0, 0x140, nullptr, "shift", "Tap Offset"},
        {0.6f, 0, 1, 0, 0x140, nullptr, "mod_depth", "FM Depth"},
        {36, 10, 600, 0, 0x4b000120, nullptr, "treble_speed", "Treble Motor"},
        {30, 10, 600, 0, 0x4b000120, nullptr, "bass_speed", "Bass Motor"},
        {0.7f, 0, 1, 101, 0x140, nullptr, "mic_distance", "Mic Distance"},
        {0.3f, 0, 1, 101, 0x140, nullptr, "reflection", "Reflection"},
        {0.6f, 0, 1, 0, 0x140, nullptr, "am_depth", "AM Depth"},
        {0, 0, 1, 0, 0x140, nullptr, "test", "Test"},
        {0, 0, 1, 0, 0x280800, nullptr, "meter_l", "Low rotor"},
        {0, 0, 1, 0, 0x280800, nullptr, "meter_h", "High rotor"},
        {0, 0, 1, 0, 0x302, nullptr, "bypass", "Bypass"},
        level_in_param,
        {2, 0.015625f, 64, 0, 0x1010130, nullptr, "level_out", "Output Gain"},
    }),
    stereo_meter_params,
    end_of_params);

const plugin_info_record& rotary_speaker_metadata::plugin_info =
    plugin_catalogue[catalogue_rotary_speaker];

}  // namespace effects
