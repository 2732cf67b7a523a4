#pragma once

#include "dsp/effects/multichorus_audio_module.h"

namespace zov::test {

using chorus_engine = effects::multichorus_audio_module::engine;

// The chorus algorithm one sample at a time, written with the primitives'
// own operations (LFO values, delay taps, smoothers), as a reference for the
// engine's arranged loop. It starts from a copy of an engine's settings and
// state and runs on its own from then on; set_wet and set_dry change its
// levels as they change the engine's.
class chorus_reference {
public:
    explicit chorus_reference(const chorus_engine& e)
        : delay_(e.delay_line()),
          lfo_(e.lfo),
          post_(e.post),
          dry_(e.get_dry_smoother()),
          wet_(e.get_wet_smoother()),
          min_delay_samples_(e.get_min_delay_samples()),
          mod_depth_samples_(e.get_mod_depth_samples()),
          lfo_active_(e.get_lfo_active()) {
        // Each doubling of the line beyond 4096 samples takes a bit from the
        // depth's precision.
        for (int length = delay_.length(); length > 4096; length /= 2) {
            --shift_;
        }
    }

    void set_wet(float w) { wet_.set_inertia(w); }
    void set_dry(float d) { dry_.set_inertia(d); }

    void process(float* out, const float* in, int nsamples, bool active, float level_in, float level_out) {
        const int mds = min_delay_samples_ + mod_depth_samples_ * 1024 + 131072;
        const int mdepth = mod_depth_samples_ >> (6 - shift_);
        const float scale = lfo_.get_scale();
        for (int i = 0; i < nsamples; ++i) {
            const float x = in[i] * level_in;
            delay_.put(x);
            float sum = 0;
            for (unsigned int v = 0; v < lfo_.get_voices(); ++v) {
                const int l = lfo_.get_value(v);
                const int dv = mds + ((mdepth * l) >> shift_);
                float tap = 0.f;
                delay_.get_interp(tap, dv >> 16, static_cast<float>((dv & 0xFFFF) * (1.0 / 65536)));
                sum += tap;
            }
            sum = static_cast<float>(post_.process(sum));
            const float d = x * dry_.get();
            const float w = sum * wet_.get() * scale;
            out[i] = (d + (active ? w : 0.f)) * level_out;
            if (lfo_active_) {
                lfo_.step();
            }
        }
        post_.sanitize();
    }

    // The state the engine should hold after the same calls.
    const chorus_engine::line_type& delay_line() const { return delay_; }
    const dsp::sine_multi_lfo<float, 8>& lfo() const { return lfo_; }
    const dsp::filter_sum<dsp::biquad_d2, dsp::biquad_d2>& post() const { return post_; }

private:
    chorus_engine::line_type delay_;
    dsp::sine_multi_lfo<float, 8> lfo_;
    dsp::filter_sum<dsp::biquad_d2, dsp::biquad_d2> post_;
    dsp::gain_smoothing dry_;
    dsp::gain_smoothing wet_;
    int min_delay_samples_;
    int mod_depth_samples_;
    int lfo_active_;
    int shift_ = 4;
};

}  // namespace zov::test
