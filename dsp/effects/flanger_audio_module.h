#pragma once

#include "dsp/effects/audio_module.h"
#include "dsp/effects/flanger_metadata.h"
#include "dsp/effects/vumeters.h"
#include "dsp/simple_flanger.h"

namespace effects {

// The stereo flanger: two mono flanger engines, `left` and `right`, driven by
// the 20 parameter values the module owns. The right LFO runs at a settable
// phase distance ahead of the left one, and a Reset button restarts both.
//
// Lifecycle: construct (defaults in place, set up for 48 kHz and activated),
// then set_sample_rate and activate before rendering and after every rate
// change; write values and call params_changed, then params_reset, between
// render calls; process on the render thread. Nothing here locks; only the
// constructor and set_sample_rate allocate (the meter set).
class flanger_audio_module final : public audio_module<flanger_metadata> {
public:
    using engine = dsp::simple_flanger<float, 2048>;

    // The parameter values in table order; params[i] points at values[i].
    float values[param_count] = {};
    engine left;
    engine right;
    unsigned int srate = 48000;  // Hz
    // Reset was seen down by params_changed; params_reset releases it.
    bool reset_pending = false;
    // Stereo phase (cycles) last applied to `right`.
    float right_phase = 0.f;
    bool active = false;
    // Bound to the meter (11..14) and clip (15..18) outputs on every
    // sample-rate change; process does not drive it.
    vumeters meters;

    // Control thread. Defaults in place, parameter pointers bound, set up
    // for 48 kHz, activated.
    flanger_audio_module();

    // Control thread. Writes every input parameter's table default (0..10,
    // and the LFO switch 19); leaves the meter outputs alone.
    void defaults() noexcept;

    // Control thread. Clears both delay lines, restarts both LFOs at their
    // stereo distance and applies every value.
    void activate() override;

    // Control thread. Clears the flag; processing is not affected.
    void deactivate() override;

    // Control thread, between render calls (allocates the meters). Sets both
    // engines up for the rate (delay lines cleared, LFOs restarted). Call
    // activate afterwards: it applies the depth at the new rate.
    void set_sample_rate(unsigned int sr) override;

    // Control thread, after params_changed: a Reset that was acted on reads 0
    // again.
    void params_reset() override;

protected:
    // Control thread, between render calls, through params_changed once
    // every value is held to its range. Pushes every value into both
    // engines. Reset at 0.5 or more restarts both LFOs; otherwise a changed
    // stereo phase moves the right LFO relative to the left one.
    void apply_params() override;

    // Render thread, through process once every value is held. Runs `left` from input 0 into output 0 and `right` from
    // input 1 into output 1, numsamples from offset, in place if the buffers
    // are the same; a channel without bound buffers is skipped. Returns
    // outputs_mask unchanged.
    unsigned int render(unsigned int offset, unsigned int numsamples, unsigned int inputs_mask,
                        unsigned int outputs_mask) override;
};

}  // namespace effects
