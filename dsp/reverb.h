#pragma once

#include "dsp/fixed_point.h"
#include "dsp/onepole.h"
#include "dsp/simple_delay.h"
#include "dsp/sine_table.h"

#include <array>

namespace dsp {

// A stereo reverberator: two chains of six all-pass combs, the end of each
// chain fed back, damped, into the start of the other. Six room types pick
// the twelve comb delays, the diffusion sets how long each comb rings, and
// one slow sine LFO wobbles every comb delay by a small weight of its own so
// that the tail does not ring metallically. Each channel's output is taken
// after its second comb; the four further combs only shape what is fed
// across.
//
// This is the core only. Its owner fills dphase (the LFO rate: table steps
// per sample, 25 fraction bits, 128 steps a cycle), fb (the feedback gain)
// and tunes lp_left and lp_right as low-pass filters, then calls
// update_times(). Until the filters are tuned they pass nothing, so no
// signal crosses between the chains.
//
// Thread use: fields, update_times and reset between render calls; process
// on the render thread. Nothing here allocates or locks.
class reverb {
public:
    using sine_type = sine_table<int, 128, 10000>;
    static constexpr int combs = 6;
    // The room types; any other value selects large_room.
    enum room { small_room, medium_room, large_room, tunnel_room, large_smooth_room, experimental_room };

    std::array<simple_delay<2048, float>, combs> ap_l;
    std::array<simple_delay<2048, float>, combs> ap_r;
    fixed_point<unsigned int, 25> phase;   // LFO phase: 7 integer bits index the table
    fixed_point<unsigned int, 25> dphase;  // per sample
    onepole<float, float> lp_left;         // damping of what the left chain feeds across
    onepole<float, float> lp_right;
    float old_left = 0.f;                  // last sample fed from the left chain to the right
    float old_right = 0.f;
    int type = large_room;
    float fb = 0.f;                        // feedback gain before the damping filters
    float diffusion = 0.5f;                // 0..1: longer comb ringing with larger values
    std::array<unsigned int, combs> tl{};  // comb delays, 16.16 samples
    std::array<unsigned int, combs> tr{};
    std::array<float, combs> ldec{};       // comb coefficients
    std::array<float, combs> rdec{};

    // Builds the LFO's sine table when it is the first user, and sets the
    // comb delays of the default room.
    reverb() noexcept { update_times(); }

    reverb(const reverb&) = delete;
    reverb& operator=(const reverb&) = delete;

    // Comb delays from type, comb coefficients from the delays and diffusion:
    // dec = exp(-delay / (1000 + 2400 * diffusion)), delay in samples.
    void update_times() noexcept;

    // Clears the combs, the damping filters and the fed-back samples. The
    // LFO runs on.
    void reset() noexcept;

    // One stereo sample in place. A sample that is not finite (or a tail
    // that overflowed) clears the reverb as reset() does and gives silence.
    void process(float& left, float& right) noexcept;

    // The LFO's value now, at most +-2500: comb delays move by up to 69 of
    // these 1/65536ths of a sample, about 2.6 samples.
    int lfo_value() const noexcept;

private:
    // One chain: the sample after its last comb; `early`, the one after its
    // second comb.
    static float run_chain(std::array<simple_delay<2048, float>, combs>& ap,
                           const std::array<unsigned int, combs>& d, const std::array<float, combs>& dec,
                           float x, float& early) noexcept;

    sine_type sine_;
};

}  // namespace dsp
