#pragma once

#include "dsp/bypass.h"
#include "dsp/effects/audio_module.h"
#include "dsp/effects/ringmodulator_metadata.h"
#include "dsp/effects/vumeters.h"
#include "dsp/simple_lfo.h"

namespace effects {

// A ring modulator: each channel is multiplied by an audio-rate modulator
// (one per channel, detuned against each other and apart in phase) and mixed
// with the dry signal. Two slow LFOs can sweep the modulator: LFO 1 its
// frequency and detune between a low and a high value, LFO 2 the rate of
// LFO 1 and the modulation amount. "Listen" outputs the modulators alone.
//
// Lifecycle: construct (defaults in place, activated), then set_sample_rate
// and activate before rendering; write values and call params_changed, then
// params_reset, between render calls; process on the render thread. Nothing
// here locks; only set_sample_rate allocates (the meter set).
class ringmodulator_audio_module final : public audio_module<ringmodulator_metadata> {
public:
    // A Reset button was seen down by params_changed; params_reset releases it.
    bool reset_pending = false;
    dsp::simple_lfo lfo1;   // sweeps the modulator's frequency and detune
    dsp::simple_lfo lfo2;   // sweeps LFO 1's rate and the amount
    dsp::simple_lfo mod_l;  // the modulators, at audio rate
    dsp::simple_lfo mod_r;
    dsp::bypass bypass{1024};
    // Bound to the meter (3..6) and clip (7..10) outputs on every
    // sample-rate change.
    vumeters meters;
    // The parameter values in table order; params[i] points at values[i].
    float values[param_count] = {};
    unsigned int srate = 48000;  // Hz
    bool active = false;

    // Control thread. Defaults in place, parameter pointers bound, activated.
    ringmodulator_audio_module();

    // Control thread. Writes the input parameters' table defaults, except
    // "Mod Phase" (0) and "Mod Freq HI" (1000 Hz); the outputs are left alone.
    void defaults() noexcept;

    // Control thread. Restarts the four oscillators at phase 0 and applies
    // every value.
    void activate() override;

    // Control thread. Clears the flag and hides the oscillators from drawings.
    void deactivate() override;

    // Control thread, between render calls (allocates the meters). The
    // oscillators take the rate at the next params_changed.
    void set_sample_rate(unsigned int sr) override;

    // Control thread, after params_changed: a Reset that was acted on reads
    // 0 again (both buttons).
    void params_reset() override;

protected:
    // Control thread, between render calls, through params_changed once
    // every value is held to its range. Sets all four oscillators from
    // the values (a sweep's last frequencies are replaced); a Reset at 0.5 or
    // more restarts its LFO.
    void apply_params() override;

    // Render thread, through process once every value is held. Renders
    // numsamples frames from offset of both channels
    // (in place if the buffers are the same; nothing without all four
    // buffers bound, then it returns 0) and writes the LFOs' activity.
    // Bypassed, the input passes and the oscillators keep advancing.
    // Returns outputs_mask unchanged.
    unsigned int render(unsigned int offset, unsigned int numsamples, unsigned int inputs_mask,
                        unsigned int outputs_mask) override;
};

}  // namespace effects
