#pragma once

#include "dsp/fixed_point.h"
#include "dsp/primitives.h"
#include "dsp/sine_table.h"

#include <cmath>
#include <cstdint>

namespace dsp {

// One sine LFO read at up to Voices evenly spaced phases, one per chorus
// voice. Each voice is confined to its own lane of the output range so that
// the voices' delay sweeps overlap by a settable amount: at overlap 1 every
// voice sweeps the whole range, at 0 the range is cut into disjoint lanes.
// Whatever the overlap, the set of voices spans -65535 to about +65537.
//
// Setters run between render calls; get_value and step on the render thread.
template <class T, int Voices>
class sine_multi_lfo {
    static_assert(Voices >= 1);

public:
    using sine_type = sine_table<int, 4096, 65535>;
    static constexpr int max_voices = Voices;
    // Neighbouring entries of the table differ by at most 101 (65535 * 2 pi
    // / 4096), so the interpolation's product can be formed from 16-bit
    // halves (the chorus engine's vector loop relies on it).
    static constexpr bool neighbours_fit_16_bits = true;

    sine_type sine;
    fixed_point<unsigned int, 20> phase;   // voice 0
    fixed_point<unsigned int, 20> dphase;  // per sample
    fixed_point<unsigned int, 20> vphase;  // between neighbouring voices
    unsigned int voices = 0;
    float scale = 0.f;                     // sqrt(1 / voices): keeps the voice sum level
    int voice_offset = 0;                  // lane distance, LFO units
    unsigned int voice_depth = 1u << 31;   // lane width; 2^30 is the full range

    sine_multi_lfo() noexcept { set_voices(Voices); }

    // Voice count, limited to 1..Voices (0 would make the scale infinite).
    // set_overlap must follow when the count changes.
    void set_voices(unsigned int v) noexcept {
        voices = v < 1 ? 1 : (v > static_cast<unsigned int>(Voices) ? Voices : v);
        scale = static_cast<float>(std::sqrt(1.0 / voices));
    }

    // Overlap of the lanes, 0..1 (values outside, and NaN, are limited to
    // the range, which keeps the lane width finite and positive).
    void set_overlap(float o) noexcept {
        o = within(o, 0.f, 1.f);
        const float s = 1 + (1 - o) * static_cast<float>(voices - 1);
        voice_offset = static_cast<int>(131072 * (1 - o) / s);
        voice_depth = static_cast<unsigned int>(1073741824.0 * static_cast<double>(1 / s));
    }

    unsigned int get_voices() const noexcept { return voices; }
    float get_scale() const noexcept { return scale; }

    // The LFO value of one voice: voice * voice_offset - 65535 plus the sine
    // at the voice's phase, mapped into its lane.
    int get_value(unsigned int voice) const noexcept {
        return value_at(phase + vphase * static_cast<int>(voice), lane_base(voice), voice_depth >> 17);
    }

    void step() noexcept { phase += dphase; }

    // Voice 0 back to phase 0; the increment and spacing stay.
    void reset() noexcept { phase = 0; }

    // voice * voice_offset - 65535 in 32-bit wrapping arithmetic.
    int lane_base(unsigned int voice) const noexcept {
        return static_cast<int>(voice * static_cast<std::uint32_t>(voice_offset) - 65535u);
    }

    // The value of a voice at phase p, given its lane_base and the lane
    // scale voice_depth >> 17: the interpolated sine (-65535..65535), then
    // (scale * (sine + 65536)) >> 13 with an unsigned 32-bit product and
    // logical shifts (the scale is below 2^15, so the product stays below
    // 2^32), added to the lane base in 32-bit wrapping arithmetic. The
    // chorus engine calls this with values it keeps for a whole block.
    static int value_at(fixed_point<unsigned int, 20> p, int base, unsigned int depth_scale) noexcept {
        const unsigned int i = p.ipart();
        const int v = p.template lerp_by_fract_int<int, 14, int>(sine_type::data[i], sine_type::data[i + 1]);
        const std::uint32_t lane = (depth_scale * (static_cast<std::uint32_t>(v) + 65536u)) >> 13;
        return static_cast<int>(static_cast<std::uint32_t>(base) + lane);
    }
};

}  // namespace dsp
