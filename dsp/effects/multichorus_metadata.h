#pragma once

#include "dsp/effects/plugin_metadata.h"

namespace effects {

// The stereo multi-voice chorus: 24 parameters (15 inputs, 8 meter and clip
// outputs, the LFO switch), two inputs and two outputs, real time, no MIDI.
class multichorus_metadata : public plugin_metadata<multichorus_metadata> {
public:
    enum : int {
        par_delay,        // minimum delay of the sweep, ms (0.1..10)
        par_depth,        // peak-to-peak depth of the sweep, ms (0.1..10)
        par_rate,         // LFO rate, Hz (0.01..20)
        par_stereo,       // right LFO ahead of the left one, degrees (0..360)
        par_voices,       // 1..8
        par_vphase,       // LFO phase from the first to the last voice, degrees
        par_amount,       // wet level, factor (0..4)
        par_dryamount,    // dry level, factor (0..4)
        par_freq,         // centre of the first band-pass, Hz (10..20000)
        par_freq2,        // centre of the second band-pass, Hz
        par_q,            // Q of both band-passes (0.125..8)
        par_overlap,      // overlap of the voices' sweep lanes (0..1)
        par_on,           // wet path on when above 0.5
        par_level_in,     // input gain, factor
        par_level_out,    // output gain, factor
        par_meter_inL,    // 15..22: level meters and clip lights the module may write
        par_meter_inR,
        par_meter_outL,
        par_meter_outR,
        par_clip_inL,
        par_clip_inR,
        par_clip_outL,
        par_clip_outR,
        par_lfo,          // LFO running: the integer part is used, non-zero runs
        param_count
    };
    enum : int { in_count = 2, out_count = 2 };

    static const char* impl_get_name() { return "multichorus"; }
    static const char* impl_get_id() { return "multichorus"; }
    static const char* impl_get_label() { return "Multi Chorus"; }

    static const param_props_entry param_props[param_count];
    static const char* const port_names[in_count + out_count];
    static const plugin_info_record& plugin_info;
};

}  // namespace effects
