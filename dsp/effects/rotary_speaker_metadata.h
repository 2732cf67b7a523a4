#pragma once

#include "dsp/effects/common_params.h"
#include "dsp/effects/plugin_metadata.h"

#include <array>

namespace effects {

// The names of the speed modes, values 0..5 of "Speed Mode".
extern const char* const rotary_speaker_speed_names[6];

// The rotary speaker: 23 parameters (13 inputs and rotor-position outputs,
// then the level meters and clip lights), two inputs and two outputs, real
// time; it takes MIDI (sustain pedal and modulation wheel) without
// requiring it.
class rotary_speaker_metadata : public plugin_metadata<rotary_speaker_metadata> {
public:
    enum : int {
        par_speed,          // speed mode 0..5 (rounded): Off, Chorale, Tremolo, HoldPedal, ModWheel, Manual
        par_spacing,        // spacing of the treble taps (0..1)
        par_shift,          // offset of all taps (0..1)
        par_moddepth,       // Doppler depth (0..1)
        par_treblespeed,    // treble motor in Manual mode, rpm (10..600)
        par_bassspeed,      // bass motor in Manual mode, rpm (10..600)
        par_micdistance,    // 0 mixes both outputs to mono, 1 keeps them apart
        par_reflection,     // weight of the reflected treble taps (0..1)
        par_am_depth,       // amplitude modulation depth (0..1)
        par_test,           // moves the treble tone filter from 1 kHz up to 4 kHz
        par_meter_l,        // output: bass rotor position, 0..1
        par_meter_h,        // output: treble rotor position, 0..1
        par_bypass,         // bypassed when above 0.5
        par_level_in,       // input gain, factor
        par_level_out,      // output gain, factor
        par_meter_inL,      // 15..22: level meters and clip lights
        par_meter_inR,
        par_meter_outL,
        par_meter_outR,
        par_clip_inL,
        par_clip_inR,
        par_clip_outL,
        par_clip_outR,
        param_count
    };
    enum : int { in_count = 2, out_count = 2 };
    static constexpr bool support_midi = true;

    static const char* impl_get_name() { return "rotary_speaker"; }
    static const char* impl_get_id() { return "rotaryspeaker"; }
    static const char* impl_get_label() { return "Rotary Speaker"; }

    // param_count records and an all-zero end record.
    static const std::array<param_props_entry, param_count + 1> param_props;
    static constexpr const char* const* port_names = stereo_port_names;
    static const plugin_info_record& plugin_info;
};

}  // namespace effects
