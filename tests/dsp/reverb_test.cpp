/*
 * Checks the stereo reverb core through its public fields and its process call. A test sets room
 * type and diffusion, lets update_times turn them into comb delays and gains, then sends impulses,
 * noise or silence through process, which overwrites the two samples it is given. Results are held
 * against a plain double-precision comb, against energy and symmetry arguments, or against worked
 * numbers. The core keeps its delay lines, filters and LFO phase between calls, so each test case
 * builds a new one.
 */
#include "dsp/reverb.h"

#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// A first-order low-pass at fc with unity gain at DC, as an owner would tune
// the damping filters.
void tuneLowPass(dsp::onepole<float, float>& f, double fc, double sr) {
    // The gain at DC is (a0 + a1) / (1 + b1) = 2x / 2x = 1 for any x. For 5000 Hz at 48 kHz, x is
    // 0.339, a0 and a1 are 0.253 and b1 is -0.493. The cutoff must stay below half the rate, where
    // the tangent runs off to infinity.
    const double x = std::tan(std::numbers::pi * fc / sr);
    f.a0 = f.a1 = static_cast<float>(x / (1 + x));
    f.b1 = static_cast<float>((x - 1) / (1 + x));
}

// A plain all-pass comb, v[n] = x[n] + g v[n - d], y[n] = v[n - d] - g v[n],
// in double.
class ReferenceComb {
public:
    // The delay must be at least 1, as step reads v before the new value is stored.
    ReferenceComb(int delay, double g) : delay_(delay), g_(g) {}
    double step(double x) {
        // v_ keeps the whole past, so with n values stored this is v[n - d]. Until d values are
        // in, the comb reads silence, and the test also keeps the unsigned subtraction from
        // wrapping.
        const double old = v_.size() >= static_cast<std::size_t>(delay_) ? v_[v_.size() - delay_] : 0.0;
        const double fd = x + g_ * old;
        v_.push_back(fd);
        // An impulse therefore gives -g at once, 1 - g * g after d samples and g times less on
        // each further round.
        return old - g_ * fd;
    }

private:
    int delay_;
    double g_;
    std::vector<double> v_;
};

struct Response {
    std::vector<float> left, right;
};

// Sends the impulse into both channels at once and starts from whatever state the reverb is in.
Response impulseResponse(dsp::reverb& r, std::size_t n) {
    Response out{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        float l = i == 0 ? 1.f : 0.f;
        float rr = l;
        r.process(l, rr);
        out.left[i] = l;
        out.right[i] = rr;
    }
    return out;
}

std::unique_ptr<dsp::reverb> makeReverb(int type, float diffusion) {
    auto r = std::make_unique<dsp::reverb>();
    r->type = type;
    r->diffusion = diffusion;
    // Type and diffusion are plain fields that take effect only here. Feedback and LFO speed stay
    // as constructed, which the tests without feedback rely on.
    r->update_times();
    return r;
}

TEST(Reverb, DiffusionSetsHowLongEachCombRings) {
    auto r = makeReverb(dsp::reverb::small_room, 0.f);
    // A comb of delay d loses exp(-d / T) on each round, so after n samples it is down by exp(-n /
    // T) whatever its delay. Diffusion moves T from 1000 to 3400 samples.
    EXPECT_NEAR(r->ldec[0], 0.6723, 1e-4);  // exp(-397 / 1000)
    EXPECT_FLOAT_EQ(r->rdec[5], std::exp(-901.f / 1000.f));
    r->diffusion = 1.f;
    r->update_times();
    EXPECT_NEAR(r->ldec[0], 0.8898, 1e-4);  // exp(-397 / 3400)
    EXPECT_FLOAT_EQ(r->rdec[5], std::exp(-901.f / 3400.f));
}

TEST(Reverb, RoomTypesPickTheCombDelays) {
    struct Case {
        int type;
        unsigned int left0, left5, right0, right5;
    };
    const Case cases[] = {
        {0, 397, 877, 383, 901},  {1, 697, 587, 783, 681},   {2, 697, 1877, 783, 1781},
        {3, 1097, 1003, 1087, 1073}, {4, 197, 1477, 133, 1881}, {5, 197, 1577, 133, 1881},
        {6, 697, 1877, 783, 1781},  {-1, 697, 1877, 783, 1781},  // outside the range: large
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto r = makeReverb(c.type, 0.5f);
        // The delays are 16.16 fixed point, so 397 samples are stored as 397 * 65536 = 26017792.
        EXPECT_EQ(r->tl[0], c.left0 << 16);
        EXPECT_EQ(r->tl[5], c.left5 << 16);
        EXPECT_EQ(r->tr[0], c.right0 << 16);
        EXPECT_EQ(r->tr[5], c.right5 << 16);
    }
}

TEST(Reverb, WithoutFeedbackEachChannelIsTwoAllPassCombs) {
    // The LFO stands still at 0, so every comb uses its table delay.
    for (const int type : {0, 2, 4}) {
        SCOPED_TRACE(type);
        auto r = makeReverb(type, 0.7f);
        // A moving or offset LFO would shift the taps away from the whole delays given to the
        // reference combs.
        ASSERT_EQ(r->lfo_value(), 0);
        const std::vector<float> in = zov::test::makeNoise(6000, 5);
        // Delays and gains come from the reverb itself, so this checks the structure of the chain
        // and not the tables.
        ReferenceComb l0(static_cast<int>(r->tl[0] >> 16), r->ldec[0]);
        ReferenceComb l1(static_cast<int>(r->tl[1] >> 16), r->ldec[1]);
        ReferenceComb r0(static_cast<int>(r->tr[0] >> 16), r->rdec[0]);
        ReferenceComb r1(static_cast<int>(r->tr[1] >> 16), r->rdec[1]);
        double worst = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            float left = in[i];
            // The right input differs in sign and size, so swapped or mixed channels would show
            // up.
            float right = -0.5f * in[i];
            r->process(left, right);
            // Each step call advances a reference comb, so it must run exactly once per sample,
            // first comb before second.
            worst = std::max(worst, std::fabs(left - l1.step(l0.step(in[i]))));
            worst = std::max(worst, std::fabs(right - r1.step(r0.step(-0.5 * in[i]))));
        }
        EXPECT_LT(worst, 1e-5);
    }
}

TEST(Reverb, TwoCombResponseKeepsTheEnergyOfTheImpulse) {
    for (const int type : {0, 1, 2, 3, 4, 5}) {
        for (const float diffusion : {0.f, 1.f}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " diffusion " << diffusion);
            auto r = makeReverb(type, diffusion);
            // An all-pass chain passes on all the energy it gets, only later. With T at most 3400,
            // 60000 samples let the ringing fall by about exp(-17.6), far below the tolerance.
            const Response ir = impulseResponse(*r, 60000);
            double left = 0, right = 0;
            for (std::size_t i = 0; i < ir.left.size(); ++i) {
                left += double{ir.left[i]} * ir.left[i];
                right += double{ir.right[i]} * ir.right[i];
            }
            EXPECT_NEAR(left, 1.0, 1e-4);
            EXPECT_NEAR(right, 1.0, 1e-4);
        }
    }
}

TEST(Reverb, OutputsComeAfterTheSecondComb) {
    // Medium and large rooms differ only from the fourth comb on: without
    // feedback they sound the same, with it they do not.
    for (const float fb : {0.f, 0.6f}) {
        SCOPED_TRACE(fb);
        Response responses[2];
        int k = 0;
        for (const int type : {1, 2}) {
            auto r = makeReverb(type, 0.5f);
            r->fb = fb;
            tuneLowPass(r->lp_left, 5000, 48000);
            tuneLowPass(r->lp_right, 5000, 48000);
            responses[k++] = impulseResponse(*r, 8000);
        }
        // The comparison is exact because without feedback both runs do the same arithmetic up to
        // the point where the output is taken.
        EXPECT_EQ(responses[0].left == responses[1].left, fb == 0.f);
        EXPECT_EQ(responses[0].right == responses[1].right, fb == 0.f);
    }
}

TEST(Reverb, FeedbackCrossesFromEachChainIntoTheOther) {
    for (const float fb : {0.f, 0.5f}) {
        SCOPED_TRACE(fb);
        auto r = makeReverb(dsp::reverb::large_room, 0.5f);
        r->fb = fb;
        tuneLowPass(r->lp_left, 4000, 48000);
        tuneLowPass(r->lp_right, 4000, 48000);
        double right_energy = 0;
        for (int i = 0; i < 20000; ++i) {
            float left = i == 0 ? 1.f : 0.f;
            float right = 0.f;
            r->process(left, right);
            right_energy += double{right} * right;
        }
        if (fb == 0.f) {
            // Exactly zero, not just small: without feedback nothing may lead from the left input
            // to the right output.
            EXPECT_EQ(right_energy, 0.0);
        } else {
            EXPECT_GT(right_energy, 1e-3);
        }
    }
}

TEST(Reverb, LfoMovesEachCombByItsWeight) {
    auto r = makeReverb(dsp::reverb::small_room, 0.f);
    r->phase.set(1u << 30);  // a quarter cycle: the LFO at its top
    EXPECT_EQ(r->lfo_value(), 2500);
    const Response ir = impulseResponse(*r, 420);
    // The first left comb is 45 * 2500 / 65536 samples shorter: its echo
    // lands between samples 395 and 396, split by the fraction 0.2834.
    EXPECT_EQ(ir.left[394], 0.f);
    EXPECT_EQ(ir.left[397], 0.f);
    // The comb gains scale both samples alike and cancel in the ratio, leaving only the
    // interpolation weights, 0.28339 for the later sample and 0.71661 for the earlier.
    EXPECT_NEAR(ir.left[396] / ir.left[395], 0.28339 / 0.71661, 1e-4);

    int lowest = 0, highest = 0;
    r->phase.set(0);
    // 65536 steps of 65536 make 2^32, exactly one LFO cycle, so the phase lands on both peaks, at
    // steps 16384 and 49152.
    r->dphase.set(1u << 16);
    for (int i = 0; i < (1 << 16); ++i) {
        const int v = r->lfo_value();
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        float left = 0.f, right = 0.f;
        r->process(left, right);
    }
    EXPECT_EQ(lowest, -2500);
    EXPECT_EQ(highest, 2500);
}

TEST(Reverb, ResetClearsTheTail) {
    auto r = makeReverb(dsp::reverb::tunnel_room, 1.f);
    r->fb = 0.9f;
    tuneLowPass(r->lp_left, 8000, 48000);
    tuneLowPass(r->lp_right, 8000, 48000);
    r->dphase.set(1u << 12);
    // The response is dropped; the call is only there to fill the lines and the damping filters
    // with sound.
    impulseResponse(*r, 3000);
    r->reset();
    // 5000 samples outlast the longest delay in the room table above, 1881, so leftovers in a line
    // would have time to come out.
    for (int i = 0; i < 5000; ++i) {
        float left = 0.f, right = 0.f;
        r->process(left, right);
        ASSERT_EQ(left, 0.f);
        ASSERT_EQ(right, 0.f);
    }
}

TEST(Reverb, StaysFiniteAndBoundedOverItsSettings) {
    const std::vector<float> in = zov::test::makeNoise(10000, 9);
    // Type 9 lies outside the table and takes the large room's delays.
    for (const int type : {0, 1, 2, 3, 4, 5, 9}) {
        for (const float diffusion : {0.f, 0.5f, 1.f}) {
            for (const float fb : {0.f, 0.5f, 0.99f}) {
                SCOPED_TRACE(testing::Message() << type << " " << diffusion << " " << fb);
                auto r = makeReverb(type, diffusion);
                r->fb = fb;
                tuneLowPass(r->lp_left, 2000, 48000);
                tuneLowPass(r->lp_right, 12000, 48000);
                r->dphase.set(44739);  // 0.5 Hz at 48 kHz: 2^32 * 0.5 / 48000
                float worst = 0.f;
                for (const float x : in) {
                    float left = x, right = -x;
                    r->process(left, right);
                    // Has to come before the maximum, since comparisons with NaN are false and
                    // std::max would quietly skip one.
                    ASSERT_TRUE(std::isfinite(left) && std::isfinite(right));
                    worst = std::max({worst, std::fabs(left), std::fabs(right)});
                }
                // A loose bound that catches a runaway loop; it does not describe the expected
                // level.
                EXPECT_LT(worst, 50.f);
            }
        }
    }
}

}  // namespace
