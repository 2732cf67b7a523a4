#pragma once

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_metadata.h"

#include <array>

namespace effects {

// The stereo phaser: 21 parameters (12 inputs, 8 meter and clip outputs,
// the LFO switch), two inputs and two outputs, real time, no MIDI.
class phaser_metadata : public plugin_metadata<phaser_metadata> {
public:
    enum : int {
        par_freq,        // centre of the sweep, Hz (20..20000)
        par_depth,       // depth of the sweep either side, cents (0..10800)
        par_rate,        // LFO rate, Hz (0.01..20)
        par_fb,          // feedback factor (-0.99..0.99)
        par_stages,      // all-pass stages, 1..12 (the integer part is used)
        par_stereo,      // right LFO ahead of the left one, degrees (0..360)
        par_reset,       // push button: 1 restarts both LFOs, then springs back
        par_amount,      // wet level, factor (0..4)
        par_dryamount,   // dry level, factor (0..4)
        par_on,          // wet path on when above 0.5
        par_level_in,    // input gain, factor
        par_level_out,   // output gain, factor
        par_meter_inL,   // 12..19: level meters and clip lights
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

    static const char* impl_get_name() { return "phaser"; }
    static const char* impl_get_id() { return "phaser"; }
    static const char* impl_get_label() { return "Phaser"; }

    // param_count records and an all-zero end record.
    static const std::array<param_props_entry, param_count + 1> param_props;
    static constexpr const char* const* port_names = stereo_port_names;
    static const plugin_info_record& plugin_info;
};

}  // namespace effects
