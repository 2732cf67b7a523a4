#pragma once

#include "dsp/effects/audio_module.h"
#include "dsp/effects/phaser_metadata.h"
#include "dsp/simple_phaser.h"

namespace effects {

// The stereo phaser: two mono phaser engines, `left` and `right`, with up to
// 12 all-pass stages each, driven by the 21 parameter values the module
// owns. The right LFO runs at a settable phase distance ahead of the left
// one, and a Reset button restarts both. No bypass ramp and no meters:
// "Active" off leaves the dry path (input gain x dry x output gain).
//
// Lifecycle: construct (defaults in place, set up for 48 kHz and activated),
// then set_sample_rate and activate before rendering and after every rate
// change; write values and call params_changed, then params_reset, between
// render calls; process on the render thread. Nothing here allocates or
// locks after construction.
class phaser_audio_module final : public audio_module<phaser_metadata> {
public:
    static constexpr int max_stages = 12;

    // The parameter values in table order; params[i] points at values[i].
    float values[param_count] = {};
    unsigned int srate = 48000;  // Hz
    // Reset was seen down by params_changed; params_reset releases it.
    bool reset_pending = false;
    // Stereo phase (cycles) last applied to `right`.
    float right_phase = 0.f;
    // Per-stage state of the engines: row 0 for `left`, row 1 for `right`.
    // Declared before the engines, which keep pointers into them.
    float stage_x1[2][max_stages] = {};
    float stage_y1[2][max_stages] = {};
    dsp::simple_phaser left{max_stages, stage_x1[0], stage_y1[0]};
    dsp::simple_phaser right{max_stages, stage_x1[1], stage_y1[1]};
    bool active = false;

    // Control thread. Defaults in place, parameter pointers bound, set up
    // for 48 kHz, activated.
    phaser_audio_module();

    phaser_audio_module(const phaser_audio_module&) = delete;
    phaser_audio_module& operator=(const phaser_audio_module&) = delete;

    // Control thread. Writes every input parameter's table default (0..11,
    // and the LFO switch 20); leaves the meter outputs alone.
    void defaults() noexcept;

    // Control thread. Clears both engines, restarts both LFOs at their
    // stereo distance and applies every value.
    void activate() override;

    // Control thread. Clears the flag; processing is not affected.
    void deactivate() override;

    // Control thread, between render calls. Sets both engines up for the
    // rate (state cleared, LFOs restarted). Call activate afterwards.
    void set_sample_rate(unsigned int sr) override;

    // Control thread, after params_changed: a Reset that was acted on reads 0
    // again.
    void params_reset() override;

protected:
    // Control thread, between render calls, through params_changed once
    // every value is held to its range. Pushes every value into both
    // engines; the swept frequency is limited to 10 Hz .. 0.49 x the rate by
    // the engines. Reset at 0.5 or more restarts both LFOs; otherwise a
    // changed stereo phase moves the right LFO relative to the left one.
    void apply_params() override;

    // Render thread, through process once every value is held. Runs `left` from input 0 into output 0 and `right` from
    // input 1 into output 1, numsamples from offset, in place if the buffers
    // are the same; a channel without bound buffers is skipped. Returns
    // outputs_mask unchanged.
    unsigned int render(unsigned int offset, unsigned int numsamples, unsigned int inputs_mask,
                        unsigned int outputs_mask) override;
};

}  // namespace effects
