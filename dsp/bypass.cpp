/*
 * Moves a ramp once per slice between processed (0) and bypassed (1) sound, keeps its two end
 * values, and derives from them either a per-sample fade or a whole-slice copy.
 */
#include "dsp/bypass.h"

#include <algorithm>

namespace dsp {

bool bypass::update(bool bypassed, unsigned int nsamples) noexcept {
    ramp.set_inertia(bypassed ? 1.f : 0.f);
    fade_start = ramp.get_last();
    ramp.step_many(nsamples);
    fade_end = ramp.get_last();
    return fade_start >= 1.f && fade_end >= 1.f;
}

bypass::fade bypass::slice_fade(unsigned int nsamples) const noexcept {
    // An empty slice would divide by zero below; a ramp at 0 on both ends leaves the processed
    // samples alone.
    if (!nsamples || fade_start + fade_end == 0.f) {
        return {};
    }
    // Dividing by nsamples leaves the last sample one step short of fade_end, where the next slice
    // starts: 0 to 0.25 over 256 samples ends at 255/1024.
    return {fade_start, (fade_end - fade_start) / static_cast<float>(nsamples), true};
}

void bypass::crossfade(float** ins, float** outs, unsigned int nchannels, unsigned int offset,
                       unsigned int nsamples) const noexcept {
    const fade f = slice_fade(nsamples);
    if (!f.on || !ins || !outs) {
        return;
    }
    const bool whole = fade_start >= 1.f && fade_end >= 1.f;
    for (unsigned int c = 0; c < nchannels; ++c) {
        if (!ins[c] || !outs[c]) {
            continue;
        }
        float* o = outs[c] + offset;
        const float* i = ins[c] + offset;
        if (whole) {
            if (o != i) {
                std::copy_n(i, nsamples, o);
            }
            continue;
        }
        for (unsigned int j = 0; j < nsamples; ++j) {
            o[j] = f(o[j], i[j], j);
        }
    }
}

}  // namespace dsp
