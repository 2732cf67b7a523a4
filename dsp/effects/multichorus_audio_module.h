#pragma once

#include "dsp/biquad_d2.h"
#include "dsp/bypass.h"
#include "dsp/effects/audio_module.h"
#include "dsp/effects/multichorus_metadata.h"
#include "dsp/effects/vumeters.h"
#include "dsp/filter_sum.h"
#include "dsp/multichorus.h"
#include "dsp/sine_multi_lfo.h"

namespace effects {

// The stereo multi-voice chorus the product runs: two mono chorus engines,
// `left` and `right`, driven by 24 parameter values the module owns. The
// right LFO runs at a settable phase distance ahead of the left one, and two
// band-pass filters, designed here, colour the wet signal of both channels.
//
// Lifecycle: construct (the module activates itself with its defaults), then
// set_sample_rate and activate before rendering and after every rate change;
// write values and call params_changed (or the engines' setters directly)
// between render calls; process on the render thread. Nothing here locks;
// only the constructor and set_sample_rate allocate (the meter set, and the
// engines' longer delay lines above 192 kHz), never processing.
class multichorus_audio_module final : public audio_module<multichorus_metadata> {
public:
    using engine = dsp::multichorus<float, dsp::sine_multi_lfo<float, 8>,
                                    dsp::filter_sum<dsp::biquad_d2, dsp::biquad_d2>, 4096>;

    // Control thread. Defaults in place, parameter pointers bound (params[i]
    // addresses the value of parameter i), activated.
    multichorus_audio_module();

    // Control thread. Writes every input parameter's table default (0..14,
    // and the LFO switch 23); leaves the meter outputs alone.
    void defaults() noexcept;

    // Control thread. Marks the module active and applies every value.
    void activate() override;

    // Control thread. Clears the flag; processing is not affected.
    void deactivate() override;

    // Control thread, between render calls (allocates the meters, and
    // above 192 kHz delay lines long enough for the rate). Starts both
    // engines as new at the rate: delay lines and band-pass filters silent,
    // LFOs restarted, the levels fading in from silence as after
    // construction. The next params_changed re-applies the stereo phase and
    // redesigns the band-pass filters for the new rate. Call activate
    // afterwards. Throws std::bad_alloc, changing nothing, when the memory
    // cannot be had.
    void set_sample_rate(unsigned int sr) override;

    // Between render calls, or on the render thread between two process
    // calls; allocates nothing. Silences what both engines hold (delay
    // lines and band-pass state), so that silence in gives silence out;
    // the LFOs, the levels and the settings carry on. Costs at most what
    // was rendered since the last reset (see engine::reset).
    void reset() noexcept;

    // Between render calls, or on the render thread between two process
    // calls. Maps the normalised value (0..1; limited to that range, NaN as
    // 0) of the host's chorus setting `index` (0..15, the rows of
    // multichorus_parameter_map) onto its parameter and applies that
    // parameter alone to both engines, exactly as params_changed would. An
    // index outside 0..15 changes nothing.
    void setParameter(int index, float value) noexcept;

    using audio_module::process;

    // Render thread. Binds one buffer per channel as input and output and
    // processes `frames` frames in place (nothing for frames <= 0).
    void process(float* left_buffer, float* right_buffer, int frames) noexcept;

    // Between render calls: the instruction set of both engines' voice loop
    // (see engine::use_simd_level); false, changing nothing, for a level
    // the processor lacks.
    bool use_simd_level(dsp::simd_level level) noexcept {
        return left.use_simd_level(level) && right.use_simd_level(level);
    }

    // For inspection between render calls.
    unsigned int sample_rate() const noexcept { return srate; }
    bool is_active() const noexcept { return active; }
    const engine& left_engine() const noexcept { return left; }
    const engine& right_engine() const noexcept { return right; }
    const vumeters& level_meters() const noexcept { return meters; }

protected:
    // Control thread, between render calls, through params_changed once
    // every value is held to its range (the gains from 0, since the host's
    // route sets 0 for silence). Applies every value to both engines, each
    // as setParameter applies it. A band-pass centre at or above half the
    // sample rate, where the design runs away, is designed at 0.45 of the
    // rate instead.
    void apply_params() override;

    // Render thread, through process once every value is held. Runs `left`
    // from input 0 into output 0 and `right` from input 1 into output 1,
    // numsamples from offset, in place if the buffers are the same; a
    // channel without bound buffers is skipped. Returns outputs_mask
    // unchanged.
    unsigned int render(unsigned int offset, unsigned int numsamples, unsigned int inputs_mask,
                        unsigned int outputs_mask) noexcept override;

private:
    // Applies one parameter's value to both engines, and what depends on it.
    void apply(int index) noexcept;
    // The voice count the engines hold: the whole part of the value, 1..8.
    int voice_count() const noexcept;
    // Spreads the voices' LFO phases over `vphase` degrees for `voices` voices.
    void apply_voice_phase(int voices) noexcept;
    // Moves the right LFO to the left one plus the stereo phase, but only
    // when the setting changed, so a repeated value never jumps.
    void apply_stereo_phase() noexcept;
    // Redesigns the band-pass filters when a setting they depend on changed.
    void apply_band_pass() noexcept;
    // Both channels' filters from the current centres and Q.
    void design_band_pass() noexcept;

    // The parameter values in table order.
    float values[param_count] = {};
    unsigned int srate = 48000;  // Hz
    engine left;
    engine right;
    // Stereo phase (cycles) last applied to `right`; -1 forces the next one.
    float right_phase = -1.f;
    bool active = false;
    // The band-pass settings the filters were last designed from; -1 forces
    // a new design.
    float last_freq = -1.f;
    float last_freq2 = -1.f;
    float last_q = -1.f;
    // A 1024-sample bypass ramp; process does not drive it.
    dsp::bypass bypass{1024};
    // Bound to the meter (15..18) and clip (19..22) outputs on every
    // sample-rate change; process does not drive it.
    vumeters meters;
};

}  // namespace effects
