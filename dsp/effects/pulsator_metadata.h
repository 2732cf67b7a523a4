#pragma once

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_metadata.h"

#include <array>

namespace effects {

// The names of the waveforms, the pulse widths and the timing units:
// values 0..4, 0..4 and 0..3 of "Mode", "Pulse Width" and "Timing".
extern const char* const pulsator_mode_names[5];
extern const char* const pulsator_pulse_width[5];
extern const char* const periodical_mode_names[4];

// The pulsator: 23 parameters (bypass and gains, the level meters and clip
// lights, then the LFO's settings), two inputs and two outputs, real time,
// no MIDI.
class pulsator_metadata : public plugin_metadata<pulsator_metadata> {
public:
    enum : int {
        par_bypass,       // bypassed when above 0.5
        par_level_in,     // input gain, factor
        par_level_out,    // output gain, factor
        par_meter_inL,    // 3..10: level meters and clip lights
        par_meter_inR,
        par_meter_outL,
        par_meter_outR,
        par_clip_inL,
        par_clip_inR,
        par_clip_outL,
        par_clip_outR,
        par_mode,         // waveform 0..4: sine, triangle, square, saw up, saw down
        par_amount,       // modulation depth (0..1)
        par_offset_l,     // phase offset of the left LFO, cycles (0..1)
        par_offset_r,     // phase offset of the right LFO, cycles (0..1)
        par_mono,         // both channels from the mono sum when above 0.5
        par_reset,        // push button: restarts both LFOs once, then springs back
        par_pwidth,       // pulse width 0..4: 8, 4, 2, 1 periods per cycle, half a period
        par_timing,       // unit of the rate 0..3: BPM, ms, Hz, host BPM
        par_bpm,          // rate in beats per minute (30..300)
        par_ms,           // period in milliseconds (10..2000)
        par_hz,           // rate in Hz (0.01..100)
        par_bpm_host,     // the host's tempo (1..300)
        param_count
    };
    enum : int { in_count = 2, out_count = 2 };

    static const char* impl_get_name() { return "pulsator"; }
    static const char* impl_get_id() { return "pulsator"; }
    static const char* impl_get_label() { return "Pulsator"; }

    // param_count records and an all-zero end record.
    static const std::array<param_props_entry, param_count + 1> param_props;
    static constexpr const char* const* port_names = stereo_port_names;
    static const plugin_info_record& plugin_info;
};

}  // namespace effects
