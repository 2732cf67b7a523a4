#pragma once

#include "dsp/inertia.h"
#include "dsp/linear_ramp.h"

namespace dsp {

// A bypass switch that crossfades between processed and unprocessed audio
// over ramp_length samples. Per slice the owner calls update() before it
// processes and crossfade() after it wrote its processed output, both on the
// render thread: neither allocates nor locks.
class bypass {
public:
    inertia<linear_ramp> ramp;
    float fade_start = 0.f;  // ramp value at the start of the current slice
    float fade_end = 0.f;    // ramp value at its end

    explicit bypass(int ramp_length = 1024) noexcept : ramp(linear_ramp(ramp_length), 0.f) {}

    // Moves the ramp by a whole slice of nsamples. Returns true when the slice
    // is bypassed from start to end, so the owner may skip processing it.
    bool update(bool bypassed, unsigned int nsamples) noexcept;

    // Blends the inputs into the already processed outputs, linearly from
    // fade_start to fade_end over the slice; with the slice fully bypassed it
    // copies the inputs. Inputs and outputs may be the same buffers; a
    // channel with a missing buffer is skipped.
    void crossfade(float** ins, float** outs, unsigned int nchannels, unsigned int offset,
                   unsigned int nsamples) const noexcept;
};

}  // namespace dsp
