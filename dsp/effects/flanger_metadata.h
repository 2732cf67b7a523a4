#pragma once

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_metadata.h"

#include <array>

namespace effects {

// The stereo flanger: 20 parameters (11 inputs, 8 meter and clip outputs,
// the LFO switch), two inputs and two outputs, real time, no MIDI.
class flanger_metadata : public plugin_metadata<flanger_metadata> {
public:
    enum : int {
        par_delay,       // minimum delay of the sweep, ms (0.1..10)
        par_depth,       // depth of the sweep, ms (0.1..10)
        par_rate,        // LFO rate, Hz (0.01..20)
        par_fb,          // feedback factor (-0.99..0.99)
        par_stereo,      // right LFO ahead of the left one, degrees (0..360)
        par_reset,       // push button: 1 restarts both LFOs, then springs back
        par_amount,      // wet level, factor (0..4)
        par_dryamount,   // dry level, factor (0..4)
        par_on,          // wet path on when above 0.5
        par_level_in,    // input gain, factor
        par_level_out,   // output gain, factor
        par_meter_inL,   // 11..18: level meters and clip lights
        par_meter_inR,
        par_meter_outL,
        par_meter_outR,
        par_clip_inL,
        par_clip_inR,
        par_clip_outL,
        par_clip_outR,
        par_lfo,         // LFO running: the integer part is used, non-zero runs
        param_count
    };
    enum : int { in_count = 2, out_count = 2 };

    static const char* impl_get_name() { return "flanger"; }
    static const char* impl_get_id() { return "flanger"; }
    static const char* impl_get_label() { return "Flanger"; }

    static const std::array<param_props_entry, param_count> param_props;
    static constexpr const char* const* port_names = stereo_port_names;
    static const plugin_info_record& plugin_info;
};

}  // namespace effects
