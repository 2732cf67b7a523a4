#include "dsp/reverb.h"

#include "dsp/primitives.h"
#include "dsp/sanitize.h"

#include <cmath>

namespace dsp {

namespace {

using delays = std::array<unsigned int, reverb::combs>;

struct room_delays {
    delays left;
    delays right;
};

// Comb delays in whole samples, per room type. The first two combs of each
// chain make the audible early sound; the later four only colour the tail
// fed across.
constexpr room_delays room_table[] = {
    {{397, 457, 549, 649, 773, 877}, {383, 429, 631, 756, 803, 901}},          // small
    {{697, 957, 649, 1049, 473, 587}, {783, 929, 531, 1177, 501, 681}},        // medium
    {{697, 957, 649, 1249, 1573, 1877}, {783, 929, 531, 1377, 1671, 1781}},    // large
    {{1097, 1057, 1049, 1083, 1075, 1003}, {1087, 1031, 1039, 1055, 1099, 1073}},  // tunnel-like
    {{197, 357, 549, 949, 1173, 1477}, {133, 229, 431, 1277, 1671, 1881}},     // large, smooth
    {{197, 257, 549, 619, 1173, 1577}, {133, 179, 431, 497, 1371, 1881}},      // experimental
};

// How strongly the LFO moves each comb's delay; the signs and sizes differ
// so that the combs never drift in step.
constexpr int lfo_weights[reverb::combs] = {-45, 47, 54, -69, 69, -46};

}  // namespace

void reverb::update_times() noexcept {
    const room_delays& room = type >= small_room && type <= experimental_room ? room_table[type]
                                                                             : room_table[large_room];
    const float d = 1000.f + 2400.f * diffusion;
    for (int i = 0; i < combs; ++i) {
        tl[i] = room.left[i] << 16;
        tr[i] = room.right[i] << 16;
        ldec[i] = std::exp(-static_cast<float>(room.left[i]) / d);
        rdec[i] = std::exp(-static_cast<float>(room.right[i]) / d);
    }
}

void reverb::reset() noexcept {
    for (int i = 0; i < combs; ++i) {
        ap_l[i].reset();
        ap_r[i].reset();
    }
    lp_left.reset();
    lp_right.reset();
    old_left = old_right = 0.f;
}

int reverb::lfo_value() const noexcept {
    const auto i = static_cast<int>(phase.ipart());
    const int between = phase.lerp_by_fract_int<int, 14, int>(sine_type::data[i], sine_type::data[i + 1]);
    return shr(between, 2);
}

void reverb::process(float& left, float& right) noexcept {
    const int lfo = lfo_value();
    phase += dphase;

    // The comb delays now, in 16.16 with unsigned wrap; weight * lfo stays
    // within +-172500, far from any wrap of a delay of at least 133 samples.
    delays moved_l;
    delays moved_r;
    for (int i = 0; i < combs; ++i) {
        const auto shift = static_cast<unsigned int>(lfo_weights[i] * lfo);
        moved_l[i] = tl[i] + shift;
        moved_r[i] = tr[i] + shift;
    }

    float out_l;
    const float end_l = run_chain(ap_l, moved_l, ldec, left + old_right, out_l);
    old_left = lp_left.process(end_l * fb);
    sanitize(old_left);

    float out_r;
    const float end_r = run_chain(ap_r, moved_r, rdec, right + old_left, out_r);
    old_right = lp_right.process(end_r * fb);
    sanitize(old_right);

    // A sample that is not finite runs through a whole chain, and on into
    // what it feeds across, at once; in the combs it would ring for good.
    // The reverb starts over empty, silent for this sample.
    if (!std::isfinite(old_left + old_right)) {
        reset();
        left = right = 0.f;
        return;
    }

    left = out_l;
    right = out_r;
}

float reverb::run_chain(std::array<simple_delay<2048, float>, combs>& ap, const std::array<unsigned int, combs>& d,
                        const std::array<float, combs>& dec, float x, float& early) noexcept {
    x = ap[0].process_allpass_comb_lerp16(x, d[0], dec[0]);
    x = ap[1].process_allpass_comb_lerp16(x, d[1], dec[1]);
    early = x;
    for (int i = 2; i < combs; ++i) {
        x = ap[i].process_allpass_comb_lerp16(x, d[i], dec[i]);
    }
    return x;
}

}  // namespace dsp
