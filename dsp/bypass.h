#pragma once

#include "dsp/inertia.h"
#include "dsp/linear_ramp.h"

namespace dsp {

// A bypass switch that crossfades between processed and unprocessed audio
// over ramp_length samples. Per slice the owner calls update() before it
// processes, then blends: crossfade() after it wrote its processed output,
// or, when it writes each output sample over its input (in place), the
// slice's fade() sample by sample as it goes, since by the time the slice
// is written no unprocessed signal is left to blend in. Both give the same
// samples; neither allocates nor locks.
class bypass {
public:
    inertia<linear_ramp> ramp;
    float fade_start = 0.f;  // ramp value at the start of the current slice
    float fade_end = 0.f;    // ramp value at its end

    // The blend of a slice that is not bypassed from start to end: sample j
    // moves the processed sample towards the unprocessed one by the ramp's
    // value there.
    struct fade {
        float start = 0.f;  // ramp value at the first sample
        float step = 0.f;   // change per sample
        bool on = false;    // false: the processed samples stand as they are

        float operator()(float processed, float unprocessed, unsigned int j) const noexcept {
            return on ? processed + (unprocessed - processed) * (start + static_cast<float>(j) * step)
                      : processed;
        }
    };

    explicit bypass(int ramp_length = 1024) noexcept : ramp(linear_ramp(ramp_length), 0.f) {}

    // Moves the ramp by a whole slice of nsamples. Returns true when the slice
    // is bypassed from start to end, so the owner may skip processing it.
    bool update(bool bypassed, unsigned int nsamples) noexcept;

    // The blend of the slice of nsamples that update() just moved over.
    fade slice_fade(unsigned int nsamples) const noexcept;

    // Blends the inputs into the already processed outputs, linearly from
    // fade_start to fade_end over the slice; with the slice fully bypassed it
    // copies the inputs. A channel with a missing buffer is skipped. Run in
    // place it can only copy: a fade needs slice_fade() instead.
    void crossfade(float** ins, float** outs, unsigned int nchannels, unsigned int offset,
                   unsigned int nsamples) const noexcept;
};

}  // namespace dsp
