#pragma once

#include "dsp/simd_level.h"

#include <cstdint>

namespace dsp {

// One voice of the chorus engine over the samples of a pass. Sample i reads
// the sine table at phases[i] + voice_phase, maps the value into the voice's
// lane (base, depth_scale), turns it into a 16.16 delay dv = mds +
// ((mdepth * l) >> shift) and adds the tap lerp(line[newer], line[older],
// fraction of dv) to sum[i] (the first voice to 0, so sum need not be
// cleared first), where newer = (pos + i + 1 - (dv >> 16)) & mask and older
// is the slot before it: exactly the engine's scalar arithmetic.
struct chorus_voice_pass_args {
    float* sum;
    bool first;
    const std::uint32_t* phases;
    int n;
    const float* line;
    int pos;
    int mask;  // line length - 1
    int mds;
    int mdepth;
    int shift;  // 0..31
    std::uint32_t voice_phase;
    int base;
    unsigned int depth_scale;  // below 2^15
    const int* table;          // the LFO's sine table; entry k + 1 follows entry k
};

// Does as many samples from 0 as whole vectors cover (a wide level hands
// what is left to the narrower ones) and returns how many samples that
// was; the caller does the rest, fewer than four. Every level gives the
// same bits: the same integer results, and the same float operations in the
// same order (no fused multiply-add). Render thread.
using chorus_voice_pass = int (*)(const chorus_voice_pass_args& a) noexcept;

// The pass of a level; null for scalar and for a level this build lacks.
chorus_voice_pass chorus_voice_pass_for(simd_level level) noexcept;

}  // namespace dsp
