#pragma once

#include "dsp/biquad_d2.h"
#include "dsp/filter_sum.h"
#include "dsp/simd_level.h"

namespace dsp {

using band_pass_pair = filter_sum<biquad_d2, biquad_d2>;

// Runs two channels' band-pass pairs over n samples: out_a[i] =
// a.process(in_a[i]) and out_b[i] = b.process(in_b[i]), rounded to float,
// bit for bit, state included. The outputs must not overlap the inputs
// (a pass may read its inputs again). The scalar level runs one
// channel after the other. SSE2 puts the two channels into the two lanes of
// one double vector, so their dependency chains run side by side. AVX2 and
// up put all four sections into one vector and leave the flushes of the
// state out of the sample-to-sample chain: a run in which a state value
// comes below the flush threshold (the filters ringing out into silence) is
// rendered again by the SSE2 pass. Every level does the scalar section's
// operations in the same order, no fused multiply-add. Render thread.
using filter_sum_pair_pass = void (*)(band_pass_pair& a, band_pass_pair& b, const float* in_a, const float* in_b,
                                      float* out_a, float* out_b, int n) noexcept;

// The pass of a level; the scalar pass for a level this build or the
// processor lacks.
filter_sum_pair_pass filter_sum_pair_pass_for(simd_level level) noexcept;

}  // namespace dsp
