#pragma once

#include "dsp/bypass.h"
#include "dsp/effects/audio_module.h"
#include "dsp/effects/pulsator_metadata.h"
#include "dsp/effects/vumeters.h"
#include "dsp/simple_lfo.h"

namespace effects {

// A stereo tremolo, or an auto-pan when the two channels run at different
// LFO offsets: each channel is multiplied by its own LFO of a common
// waveform, rate and pulse width. The rate is given in beats per minute,
// milliseconds, hertz or the host's tempo, as "Timing" selects. With
// "Modulation" at 1 the gain swings between 0 and 1 with the waveform; at 0
// the signal passes unchanged.
//
// Lifecycle: construct (defaults in place, activated), then set_sample_rate
// and activate before rendering; write values and call params_changed, then
// params_reset, between render calls; process on the render thread. Nothing
// here locks; only set_sample_rate allocates (the meter set).
class pulsator_audio_module final : public audio_module<pulsator_metadata> {
public:
    // The settings last applied to the LFOs, so that params_changed only
    // touches them when something changed.
    float last_offset_l = -1;
    float last_offset_r = -1;
    float last_freq = 0;   // Hz
    int last_mode = -1;
    int last_amount = -1;  // truncated
    int last_pwidth = 0;
    // 1 while Reset is held (it resets once), 0 once released.
    int reset_latch = -1;
    // The rate changed or a reset happened at the last params_changed.
    bool changed = false;
    dsp::simple_lfo lfo_l;
    dsp::simple_lfo lfo_r;
    dsp::bypass bypass{1024};
    // Bound to the meter (3..6) and clip (7..10) outputs on every
    // sample-rate change.
    vumeters meters;
    // The parameter values in table order; params[i] points at values[i].
    float values[param_count] = {};
    unsigned int srate = 48000;  // Hz
    bool active = false;

    // Control thread. Defaults in place, parameter pointers bound, activated.
    pulsator_audio_module();

    // Control thread. Writes the input parameters' defaults, except that the
    // offsets start the other way round (left 0.5, right 0); the meter
    // outputs are left alone.
    void defaults() noexcept;

    // Control thread. Restarts both LFOs at phase 0 and applies every value.
    void activate() override;

    // Control thread. Clears the flag and hides the LFOs from drawings.
    void deactivate() override;

    // Control thread, between render calls (allocates the meters). The LFOs
    // run at the new rate at once.
    void set_sample_rate(unsigned int sr) override;

    // Control thread, after params_changed: when the rate changed or a reset
    // happened, Reset reads 0 again.
    void params_reset() override;

protected:
    // Control thread, between render calls, through params_changed once
    // every value is held to its range. Reset at 0.5 or more restarts
    // both LFOs once while it is held; the rate comes from the value field
    // that "Timing" (limited to 0..3) names; the LFOs are set again only when
    // a setting, the rate or a reset asks for it.
    void apply_params() override;

    // Render thread, through process once every value is held. Renders
    // numsamples frames from offset of both channels
    // (in place if the buffers are the same; nothing without all four
    // buffers bound, then it returns 0). Bypassed, the input passes and the
    // LFOs keep advancing. Returns outputs_mask unchanged.
    unsigned int render(unsigned int offset, unsigned int numsamples, unsigned int inputs_mask,
                        unsigned int outputs_mask) override;
};

}  // namespace effects
