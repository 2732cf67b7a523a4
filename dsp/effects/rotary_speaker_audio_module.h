#pragma once

#include "dsp/biquad_d2.h"
#include "dsp/bypass.h"
#include "dsp/effects/audio_module.h"
#include "dsp/effects/rotary_speaker_metadata.h"
#include "dsp/effects/vumeters.h"
#include "dsp/simple_delay.h"

#include <cstdint>

namespace effects {

// The rotor position for a rotor angle (2^32 per turn): 32768 + 32768 x
// (x - x^3) x 2.598..., x the angle as -1..1, truncated: a smooth periodic
// value from 0 (at x = 1/sqrt 3) to 65536 (at x = -1/sqrt 3), cheaper than
// a sine.
int pseudo_sine_scl(int phase) noexcept;

// A cabinet with a bass and a treble rotor. The mono sum of the input is
// soft-saturated (atan), written into a 1024-sample line and read back
// through taps that the rotors move (Doppler frequency modulation), weighted
// by the rotor positions (amplitude modulation), split into a bass and a
// treble band and spread to two outputs by a simulated microphone distance.
// The rotors turn slow ("Chorale": 40 and 48 rpm) or fast ("Tremolo": 342
// and 400 rpm), switched by the sustain pedal or the modulation wheel over
// MIDI, stop ("Off"), or follow free motor speeds ("Manual"); speed changes
// ramp, the bass rotor slower than the treble one.
//
// Lifecycle: construct (defaults in place, activated, rotor speeds set),
// then set_sample_rate and activate before rendering; write values and call
// params_changed, and pass MIDI control changes, between render calls;
// process on the render thread. Nothing here locks; only set_sample_rate
// allocates (the meter set).
class rotary_speaker_audio_module final : public audio_module<rotary_speaker_metadata> {
public:
    // The parameter values in table order; params[i] points at values[i].
    float values[param_count] = {};
    // Rotor angles (2^32 per turn) and their increments per sample.
    std::uint32_t bass_phase = 0;
    std::uint32_t bass_dphase = 0;
    std::uint32_t treble_phase = 0;
    std::uint32_t treble_dphase = 0;
    dsp::simple_delay<1024, float> delay;  // the Doppler line
    dsp::biquad_d2 bass_filter_l;     // low-pass of the bass outputs
    dsp::biquad_d2 bass_filter_r;
    dsp::biquad_d2 treble_filter_l;   // band-pass of the treble outputs
    dsp::biquad_d2 treble_filter_r;
    dsp::biquad_d2 treble_damper_l;   // tone of the treble taps
    dsp::biquad_d2 treble_damper_r;
    unsigned int srate = 48000;       // Hz
    dsp::bypass bypass{1024};
    // Bound to the meter (15..18) and clip (19..22) outputs on every
    // sample-rate change.
    vumeters meters;
    int vibrato_mode = 0;             // the speed mode in force, 0..5
    float mod_wheel = 0;              // last modulation wheel, 0..1
    float hold_pedal = 0;             // last sustain pedal, 0..1
    // Rotor speeds: -1 stopped, 0 slow, 1 fast; ramped to the target.
    float bass_speed_now = 1;
    float treble_speed_now = 1;
    float target_speed = 0;
    // Motor speeds of the Manual mode, rpm, ramped to the motor settings.
    float manual_bass_rpm = 0;
    float manual_treble_rpm = 0;
    // Rotor positions of the last sample, 0..65536.
    int bass_rotor_pos = 0;
    int treble_rotor_pos = 0;

    // Control thread. Defaults in place, parameter pointers bound, activated,
    // rotor speeds applied.
    rotary_speaker_audio_module();

    // Control thread. Writes the input parameters 0..14; the output gain
    // starts at 1 (the table says 2). The meter outputs are left alone.
    void defaults() noexcept;

    // Control thread. Designs the band-split filters for srate.
    void setup() noexcept;

    // Control thread. Rotor angles and Manual motor speeds back to 0, filters
    // designed.
    void activate() override;

    // Does nothing.
    void deactivate() override;

    // Control thread, between render calls (allocates the meters). Designs
    // the filters for the new rate and recomputes the rotor increments.
    void set_sample_rate(unsigned int sr) override;

    // Control thread, between render calls. In HoldPedal mode the sustain
    // pedal (controller 64) and in ModWheel mode the modulation wheel
    // (controller 1) switch between slow (below half way) and fast; anything
    // else is ignored. The channel does not matter.
    void control_change(int channel, int controller, int value) override;

    // The speed mode from "Speed Mode" (held to 0..5, NaN as the default 5,
    // then rounded), and the target speed it implies; Manual leaves the
    // rotors to the motors.
    void set_vibrato() noexcept;

    // Rotor increments from the current normalised speeds.
    void update_speed() noexcept;

    // Manual mode: moves both motors toward their settings by 200 rpm per
    // second over `delta` seconds and sets the increments from them.
    void update_speed_manual(float delta) noexcept;

    // The per-sample increment of a rotor turning at rpm at srate; speeds
    // below 0 (or NaN) give 0 and speeds beyond 4 turns per sample saturate.
    std::uint32_t rpm2dphase(float rpm) const noexcept;

    // Moves value toward target by up_step (below it) or down_step (above
    // it), never past it. Returns whether value differed from target.
    static bool incr_towards(float& value, float target, float down_step, float up_step) noexcept;

protected:
    // Control thread, between render calls, through params_changed once
    // every value is held to its range: applies the speed mode.
    void apply_params() override;

    // Render thread, through process once every value is held. Renders
    // numsamples frames from offset of both channels
    // (in place if the buffers are the same; nothing without all four
    // buffers bound, then it returns 0), ramps the rotor speeds once per
    // call, and writes the rotor positions into "Low rotor" and "High
    // rotor". Returns outputs_mask unchanged.
    unsigned int render(unsigned int offset, unsigned int numsamples, unsigned int inputs_mask,
                        unsigned int outputs_mask) override;
};

}  // namespace effects
