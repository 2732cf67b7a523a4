#pragma once

#include "dsp/effects/multichorus_audio_module.h"

namespace zov::test {

using chorus_engine = effects::multichorus_audio_module::engine;

// The chorus algorithm one sample at a time, written with the primitives'
// own operations (LFO values, delay taps, smoothers), as a reference for the
// engine's arranged loop.
inline void referenceProcess(chorus_engine& e, float* out, const float* in, int nsamples,
                             bool active, float level_in, float level_out) {
    const int mds = e.min_delay_samples + e.mod_depth_samples * 1024 + 131072;
    const int mdepth = e.mod_depth_samples >> 2;
    const float scale = e.lfo.get_scale();
    for (int i = 0; i < nsamples; ++i) {
        const float x = in[i] * level_in;
        e.delay.put(x);
        float sum = 0;
        for (unsigned int v = 0; v < e.lfo.get_voices(); ++v) {
            const int l = e.lfo.get_value(v);
            const int dv = mds + ((mdepth * l) >> 4);
            float tap = 0.f;
            e.delay.get_interp(tap, dv >> 16, static_cast<float>((dv & 0xFFFF) * (1.0 / 65536)));
            sum += tap;
        }
        sum = static_cast<float>(e.post.process(sum));
        const float d = x * e.dry_smoother.get();
        const float w = sum * e.wet_smoother.get() * scale;
        out[i] = (d + (active ? w : 0.f)) * level_out;
        if (e.lfo_active) {
            e.lfo.step();
        }
    }
    e.post.sanitize();
}

}  // namespace zov::test
