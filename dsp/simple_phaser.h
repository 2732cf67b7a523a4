#pragma once

#include "dsp/modulation_effect.h"
#include "dsp/onepole.h"

namespace dsp {

// The mono phaser engine, one per channel of the phaser module: a chain of
// up to max_stages identical first-order all-pass sections, all tuned to one
// frequency that a triangle LFO sweeps around a centre frequency on a
// logarithmic (cents) scale, with feedback from the chain's output to its
// input and a dry/wet mix. The costly part, the retuning (a power of two and
// a tangent), runs once per control step of 32 samples; the per-sample work
// is one multiply-add chain per stage.
//
// The per-stage state lives in two arrays of max_stages floats that the
// owner supplies; they must outlive the engine.
//
// Thread use: setters, setup and reset between render calls; process on the
// render thread. Nothing here allocates or locks.
class simple_phaser : public modulation_effect {
public:
    // Samples per control step.
    static constexpr int control_period = 32;

    float base_frq = 1000;   // centre of the sweep, Hz
    float mod_depth = 1000;  // sweep depth either side of the centre, cents
    float fb = 0;            // feedback from the chain's output to its input
    float state = 0;         // last output of the chain, fed back
    int cnt = 0;             // samples since the last control step
    int stages = 0;          // stages in use, 0..max_stages
    int max_stages;          // capacity of the state arrays
    onepole<float, float> allpass;  // the one tuning every stage shares
    float* x1;               // previous input of each stage
    float* y1;               // previous output of each stage

    // x1_storage and y1_storage: max_stages floats each, owned by the caller.
    // All stages start in use. Call setup before processing.
    simple_phaser(int max_stages, float* x1_storage, float* y1_storage) noexcept;

    simple_phaser(const simple_phaser&) = delete;
    simple_phaser& operator=(const simple_phaser&) = delete;

    // These take effect at the next control step (feedback at the next sample).
    void set_base_frq(float hz) noexcept { base_frq = hz; }
    void set_mod_depth(float cents) noexcept { mod_depth = cents; }
    void set_fb(float f) noexcept { fb = f; }

    // Stages in use, limited to 0..max_stages. Stages switched on take over
    // the state of the last stage that was in use, so the chain continues
    // without a click; stages switched off keep theirs.
    void set_stages(int n) noexcept;

    // Takes the rate, switches the LFO on, then reset().
    void setup(int sample_rate) override;

    // Clears all state, restarts the LFO at phase 0 and runs one control step.
    void reset() noexcept;

    // Advances the LFO by one control period and retunes the all-pass. The
    // swept frequency stays within 10 Hz .. 0.49 * sample_rate whatever the
    // centre and depth.
    void control_step() noexcept;

    // Renders nsamples samples; out may equal in. With active false only the
    // dry part reaches the output; the chain, its feedback and the smoothers
    // run on as when active. A chain left holding a value that is not finite
    // (after a NaN or infinite input sample) is cleared.
    void process(float* out, const float* in, int nsamples, bool active, float level_in,
                 float level_out) noexcept;

    // a.process(out_a, in_a, ...) then b.process(out_b, in_b, ...), sample for
    // sample the same, with the two chains run side by side: each stage
    // waits on the one before it, so one chain alone leaves the processor
    // idle for most of its latency, which the other chain fills. The
    // buffers may be the same as each other where process() allows it.
    static void process_pair(simple_phaser& a, float* out_a, const float* in_a, simple_phaser& b,
                             float* out_b, const float* in_b, int nsamples, bool active, float level_in,
                             float level_out) noexcept;

    // Magnitude of the dry/wet response at freq Hz for the current tuning,
    // for a response display; the smoothers' last values are the levels.
    float freq_gain(float freq, float sample_rate) const noexcept;

private:
    // One sample through the chain: the control step when due, the stages,
    // the feedback and the dry/wet mix.
    float step(float in, bool active, float level_in, float level_out) noexcept;
    // Clears a chain left holding a value that is not finite.
    void recover() noexcept;
};

}  // namespace dsp
