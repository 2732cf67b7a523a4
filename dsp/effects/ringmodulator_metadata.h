#pragma once

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_metadata.h"

#include <array>

namespace effects {

// The names of the waveforms, values 0..4 of "Modulator", "LFO 1" and
// "LFO 2".
extern const char* const ringmod_mode_names[5];

// The ring modulator: 37 parameters (bypass and gains, the level meters and
// clip lights, the modulator, then the two sweep LFOs with their activity
// outputs), two inputs and two outputs, real time, no MIDI.
class ringmodulator_metadata : public plugin_metadata<ringmodulator_metadata> {
public:
    enum : int {
        par_bypass,                  // bypassed when above 0.5
        par_level_in,                // input gain, factor
        par_level_out,               // output gain, factor
        par_meter_inL,               // 3..10: level meters and clip lights
        par_meter_inR,
        par_meter_outL,
        par_meter_outR,
        par_clip_inL,
        par_clip_inR,
        par_clip_outL,
        par_clip_outR,
        par_mod_mode,                // modulator waveform 0..4
        par_mod_freq,                // modulator frequency, Hz (1..20000)
        par_mod_amount,              // share of the ring-modulated signal (0..1)
        par_mod_phase,               // right modulator ahead of the left, cycles (0..1)
        par_mod_detune,              // cents between the modulators (-200..200)
        par_mod_listen,              // the modulators alone when above 0.5
        par_lfo1_mode,               // LFO 1 waveform 0..4
        par_lfo1_freq,               // LFO 1 rate, Hz (0.01..10)
        par_lfo1_reset,              // push button: restarts LFO 1
        par_lfo1_mod_freq_lo,        // LFO 1 sweeps the modulator frequency lo..hi, Hz
        par_lfo1_mod_freq_hi,
        par_lfo1_mod_freq_active,    // ... when above 0.5
        par_lfo1_mod_detune_lo,      // LFO 1 sweeps the detune lo..hi, cents
        par_lfo1_mod_detune_hi,
        par_lfo1_mod_detune_active,  // ... when above 0.5
        par_lfo1_activity,           // output: LFO 1's highest value in a call, 0..1
        par_lfo2_mode,               // LFO 2 waveform 0..4
        par_lfo2_freq,               // LFO 2 rate, Hz (0.01..10)
        par_lfo2_reset,              // push button: restarts LFO 2
        par_lfo2_lfo1_freq_lo,       // LFO 2 sweeps LFO 1's rate lo..hi, Hz
        par_lfo2_lfo1_freq_hi,
        par_lfo2_lfo1_freq_active,   // ... when above 0.5
        par_lfo2_mod_amount_lo,      // LFO 2 sweeps the amount lo..hi
        par_lfo2_mod_amount_hi,
        par_lfo2_mod_amount_active,  // ... when above 0.5
        par_lfo2_activity,           // output: LFO 2's highest value in a call, 0..1
        param_count
    };
    enum : int { in_count = 2, out_count = 2 };

    static const char* impl_get_name() { return "ringmodulator"; }
    static const char* impl_get_id() { return "ringmodulator"; }
    static const char* impl_get_label() { return "Ring Modulator"; }

    // param_count records and an all-zero end record.
    static const std::array<param_props_entry, param_count + 1> param_props;
    static constexpr const char* const* port_names = stereo_port_names;
    static const plugin_info_record& plugin_info;
};

}  // namespace effects
