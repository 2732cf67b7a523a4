/*
 * Checks a memoryless amplitude quantiser with sign-dependent scaling, smoothed steps and a
 * dry/wet blend, then the curve and redraw calls that display it, and last a sample holder. The
 * quantiser's process() runs on a const object, so a test may feed one reducer samples in any
 * order and compare several reducers input by input. The redraw flags and the sample holder do
 * carry state from call to call, so in their tests the order of the calls is part of what is
 * checked.
 */
#include "dsp/bitreduction.h"

#include "tests/dsp/recording_context.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// The order here differs from set_params(): bypass comes last so that it can default to off,
// whereas set_params() takes it third, between morph and mode.
std::unique_ptr<dsp::bitreduction> makeReducer(float bits, float morph, unsigned int mode, float dc, float aa,
                                               bool bypass = false) {
    auto r = std::make_unique<dsp::bitreduction>();
    r->set_sample_rate(48000);
    r->set_params(bits, morph, bypass, mode, dc, aa);
    return r;
}

TEST(BitReduction, OneLinearBitRoundsToTheNearestWholeNumber) {
    auto r = makeReducer(1, 1, dsp::bitreduction::mode_linear, 1, 0);
    // The scale is two to the bits, less one, so one bit gives 1 and the levels are the whole
    // numbers. The exact comparisons below rely on this, since scaling by 1 adds no rounding
    // error.
    ASSERT_EQ(r->coeff, 1.f);
    struct Case {
        float in, out;
    };
    // Halves round away from zero.
    const Case cases[] = {{-1.f, -1.f}, {-0.6f, -1.f}, {-0.5f, -1.f}, {-0.4f, 0.f}, {0.f, 0.f}, {0.4f, 0.f},
                          {0.5f, 1.f},  {0.9f, 1.f},   {1.4f, 1.f},   {1.6f, 2.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(r->process(c.in), c.out);
    }
}

TEST(BitReduction, LinearLevelsAreWholeStepsOfOneOverTwoToTheBitsLessOne) {
    auto r = makeReducer(4, 1, dsp::bitreduction::mode_linear, 1, 0);
    ASSERT_EQ(r->coeff, 15.f);
    for (const float in : zov::test::makeNoise(2000, 5)) {
        const float out = r->process(in);
        // Fifteenths have no exact float form, so multiplying back lands only close to a whole
        // number; the tolerance covers that and stays far below one step.
        EXPECT_NEAR(out * 15, std::round(out * 15), 1e-4) << in;
        // Rounding to the nearest level moves a sample by at most half a step, here 1/30 or about
        // 0.033.
        EXPECT_LE(std::fabs(out - in), 0.5 / 15 + 1e-6) << in;
    }
}

TEST(BitReduction, DcFactorMakesTheQuantisationAsymmetric) {
    // Two bits: levels at thirds.
    auto symmetric = makeReducer(2, 1, dsp::bitreduction::mode_linear, 1, 0);
    auto doubled = makeReducer(2, 1, dsp::bitreduction::mode_linear, 2, 0);
    for (const float in : zov::test::makeNoise(500, 6)) {
        // With a factor of 1 both signs are scaled alike and halves round away from zero on either
        // side, so the curve is exactly odd and needs no tolerance.
        EXPECT_EQ(symmetric->process(-in), -symmetric->process(in)) << in;
    }
    // 0.2 is doubled to 0.4, quantised to 1/3 and halved back; -0.2 is
    // halved to -0.1, which rounds to 0.
    EXPECT_FLOAT_EQ(symmetric->process(0.2f), 1.f / 3);
    EXPECT_FLOAT_EQ(symmetric->process(-0.2f), -1.f / 3);
    EXPECT_FLOAT_EQ(doubled->process(0.2f), 1.f / 6);
    EXPECT_EQ(doubled->process(-0.2f), 0.f);
    // Negative input is divided by the factor first: -0.4 becomes -0.2, times 3 is -0.6, which
    // rounds to -1, and the level -1/3 is doubled on the way back.
    EXPECT_FLOAT_EQ(doubled->process(-0.4f), -2.f / 3);

    // add_dc() multiplies positive values by the factor and divides negative ones; remove_dc()
    // does the reverse. Each picks its branch from the sign of its own argument, so the pair
    // cancels only while the value between them keeps its sign.
    EXPECT_EQ(doubled->add_dc(0.3f, 2), 0.6f);
    EXPECT_EQ(doubled->add_dc(-0.3f, 2), -0.15f);
    EXPECT_EQ(doubled->remove_dc(0.6f, 2), 0.3f);
    EXPECT_EQ(doubled->remove_dc(-0.15f, 2), -0.3f);
}

// A factor of 0 (the value a new reducer holds), below 0 or NaN would divide
// by zero or flip signs: it quantises as 1 does.
TEST(BitReduction, DcOfZeroOrLessQuantisesSymmetrically) {
    // The smoothed zone is on as well, so the fallback to a factor of 1 is compared both on the
    // flat levels and on the slopes between them.
    auto reference = makeReducer(3, 1, dsp::bitreduction::mode_linear, 1, 0.3f);
    const float bad[] = {0.f, -2.f, std::numeric_limits<float>::quiet_NaN()};
    for (const float dc : bad) {
        SCOPED_TRACE(dc);
        auto r = makeReducer(3, 1, dsp::bitreduction::mode_linear, dc, 0.3f);
        for (const float in : zov::test::makeNoise(300, 7)) {
            EXPECT_EQ(r->process(in), reference->process(in));
        }
        // Both helpers must ignore an unusable factor by themselves, because they are also called
        // directly and not only from process().
        EXPECT_EQ(r->add_dc(-0.5f, dc), -0.5f);
        EXPECT_EQ(r->remove_dc(0.5f, dc), 0.5f);
    }
    // Without set_params() a reducer already rounds to whole numbers, as one linear bit at full
    // morph does: 0.3 gives 0 and 0.7 gives 1.
    const dsp::bitreduction fresh;
    EXPECT_EQ(fresh.dc, 0.f);
    EXPECT_EQ(fresh.process(0.3f), 0.f);
    EXPECT_EQ(fresh.process(0.7f), 1.f);
}

TEST(BitReduction, MorphBlendsTheQuantisedAndTheCleanSignal) {
    struct Case {
        unsigned int mode;
        float dc, aa;
    };
    const Case cases[] = {{dsp::bitreduction::mode_linear, 1, 0},
                          {dsp::bitreduction::mode_linear, 2, 0.5f},
                          {dsp::bitreduction::mode_logarithmic, 1, 0.2f},
                          {dsp::bitreduction::mode_logarithmic, 0.5f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " dc " << c.dc << " aa " << c.aa);
        // Morph 0 must return the input whatever the other settings, morph 1 is the pure quantised
        // signal, and 0.5 is checked against the mean of the two.
        auto clean = makeReducer(3, 0, c.mode, c.dc, c.aa);
        auto full = makeReducer(3, 1, c.mode, c.dc, c.aa);
        auto half = makeReducer(3, 0.5f, c.mode, c.dc, c.aa);
        for (const float in : zov::test::makeNoise(400, 8)) {
            EXPECT_FLOAT_EQ(clean->process(in), in);
            // The mean is taken between add_dc() and remove_dc(), on scaled values. The finished
            // output of the full reducer is therefore scaled again to recover its quantised value
            // before averaging.
            const double x = full->add_dc(in, c.dc);
            const double q = full->add_dc(full->process(in), c.dc);
            EXPECT_NEAR(half->process(in), full->remove_dc(static_cast<float>((x + q) / 2), c.dc), 1e-6);
        }
    }
}

TEST(BitReduction, LogarithmicLevelsAreEvenlySpacedInTheLogarithm) {
    auto r = makeReducer(4, 1, dsp::bitreduction::mode_logarithmic, 1, 0);
    // Four bits give a scale of 15, and sqr is the root of half of it, about 2.739. It sets both
    // the spacing of the levels in the logarithm, 1 / sqr, and their offset.
    const double sqr = std::sqrt(7.5);
    ASSERT_FLOAT_EQ(r->sqr, static_cast<float>(sqr));
    // Zero has no logarithm, so it must bypass the formula and come out as zero. The loop below
    // skips it for the same reason.
    EXPECT_EQ(r->process(0.f), 0.f);
    EXPECT_EQ(r->process(-0.f), 0.f);
    for (const float in : zov::test::makeNoise(2000, 9)) {
        if (in == 0) {
            continue;
        }
        // For 0.5 the logarithm is -0.693; adding 2.739 and multiplying by 2.739 gives 5.60, which
        // rounds to 6. Going back, 6 / 2.739 - 2.739 is -0.548, so the output is about 0.578.
        const float out = r->process(in);
        ASSERT_EQ(std::signbit(out), std::signbit(in)) << in;
        // ln|out| = n / sqr - sqr for a whole n, the nearest to ln|in|.
        const double n = (std::log(std::fabs(out)) + sqr) * sqr;
        EXPECT_NEAR(n, std::round(n), 1e-4) << in;
        EXPECT_LE(std::fabs(std::log(std::fabs(out)) - std::log(std::fabs(in))), 0.5 / sqr + 1e-5) << in;
    }
}

// With a smoothed zone the steps become half raised cosines: the transfer
// curve rises without jumps, flat around each level.
TEST(BitReduction, SmoothedZonesJoinTheLevelsWithoutJumps) {
    for (const unsigned int mode : {dsp::bitreduction::mode_linear, dsp::bitreduction::mode_logarithmic}) {
        SCOPED_TRACE(mode);
        auto stepped = makeReducer(2, 1, mode, 1, 0);
        auto smoothed = makeReducer(2, 1, mode, 1, 0.5f);
        float largest_step = 0, largest_smooth_step = 0;
        // Starting from the value at the loop's first input makes the first difference 0, so the
        // start of the sweep cannot pass for a jump.
        float previous = smoothed->process(0.05f);
        float previous_step = stepped->process(0.05f);
        for (float in = 0.05f; in <= 1.f; in += 1e-4f) {
            const float out = smoothed->process(in);
            EXPECT_GE(out, previous) << in;
            largest_smooth_step = std::max(largest_smooth_step, out - previous);
            largest_step = std::max(largest_step, stepped->process(in) - previous_step);
            previous = out;
            previous_step = stepped->process(in);
        }
        // Inputs are 0.0001 apart, so a continuous curve moves very little per step. The
        // unsmoothed reducer must show a jump above 0.1 over the same sweep, which proves that the
        // sweep does cross a boundary between levels.
        EXPECT_LT(largest_smooth_step, 0.01f);
        EXPECT_GT(largest_step, 0.1f);
    }
    // One bit, aa 0.5: flat up to 0.25, then half a raised cosine reaching
    // the midpoint at 0.5.
    auto r = makeReducer(1, 1, dsp::bitreduction::mode_linear, 1, 0.5f);
    EXPECT_EQ(r->process(0.25f), 0.f);
    EXPECT_NEAR(r->process(0.375f), (1 - std::cos(std::numbers::pi / 4)) / 2, 1e-6);
    EXPECT_NEAR(r->process(0.5f), 0.5, 1e-6);
    EXPECT_NEAR(r->process(0.625f), 1 - (1 - std::cos(std::numbers::pi / 4)) / 2, 1e-6);
    EXPECT_EQ(r->process(0.75f), 1.f);
}

TEST(BitReduction, OutputIsFiniteOverTheWholeParameterRange) {
    // Zero, negative, huge and NaN bit counts are included because the scale is a power of two of
    // this value and could otherwise become zero, infinite or NaN.
    const float bits_list[] = {1, 1.5f, 4, 8, 16, 0, -3, 200, std::numeric_limits<float>::quiet_NaN()};
    const std::vector<float> noise = zov::test::makeNoise(200, 10);
    for (const float bits : bits_list) {
        for (const unsigned int mode : {0u, 1u}) {
            for (const float aa : {0.f, 0.3f, 1.f}) {
                for (const float dc : {0.25f, 1.f, 4.f}) {
                    for (const float morph : {0.f, 0.6f, 1.f}) {
                        auto r = makeReducer(bits, morph, mode, dc, aa);
                        for (const float in : noise) {
                            // Doubling the noise also drives the curve beyond the level the
                            // generator delivers.
                            const float out = r->process(2 * in);
                            ASSERT_TRUE(std::isfinite(out)) << bits << " " << mode << " " << aa << " " << dc
                                                            << " " << morph << " " << in;
                        }
                    }
                }
            }
        }
    }
}

TEST(BitReduction, GraphShowsTheCleanAndTheQuantisedSine) {
    auto r = makeReducer(2, 1, dsp::bitreduction::mode_linear, 1, 0);
    constexpr int kPoints = 64;
    std::vector<float> data(kPoints);
    zov::test::RecordingContext context;
    int mode = 0;

    ASSERT_TRUE(r->get_graph(0, 0, data.data(), kPoints, &context, &mode));
    for (int i = 0; i < kPoints; ++i) {
        EXPECT_FLOAT_EQ(data[static_cast<std::size_t>(i)],
                        static_cast<float>(std::sin(2 * std::numbers::pi * i / kPoints)));
    }
    ASSERT_FALSE(context.colours.empty());
    EXPECT_EQ(context.colours.back(), (std::array<float, 4>{0.15f, 0.2f, 0.f, 0.15f}));
    EXPECT_EQ(context.widths.back(), 1.f);

    // Emptying the record makes the later check speak for the second curve alone, which sets no
    // colour of its own.
    context = {};
    ASSERT_TRUE(r->get_graph(1, 0, data.data(), kPoints, &context, &mode));
    for (int i = 0; i < kPoints; ++i) {
        const auto x = static_cast<float>(std::sin(2 * std::numbers::pi * i / kPoints));
        EXPECT_EQ(data[static_cast<std::size_t>(i)], r->waveshape(x));
    }
    EXPECT_TRUE(context.colours.empty());

    // Bypassed, the second curve is the clean one, drawn as the first.
    r->set_params(2, 1, true, dsp::bitreduction::mode_linear, 1, 0);
    ASSERT_TRUE(r->get_graph(1, 0, data.data(), kPoints, &context, &mode));
    EXPECT_FLOAT_EQ(data[kPoints / 4], 1.f);
    // The record was empty before this call, so the single colour comes from it. The sine's peak
    // of 1 is also a two-bit level, so it is this colour that marks the curve as the clean one.
    EXPECT_EQ(context.colours.size(), 1u);
    EXPECT_TRUE(r->get_graph(1, 0, data.data(), kPoints, nullptr, &mode));
}

TEST(BitReduction, LayersAreRedrawnUntilAPassCompletesAndAfterEveryChange) {
    auto r = makeReducer(2, 1, dsp::bitreduction::mode_linear, 1, 0);
    unsigned int layers = 0;
    EXPECT_TRUE(r->get_layers(0, 3, layers));
    EXPECT_EQ(layers, 5u);
    std::vector<float> data(8);
    // Asking for a curve past the second returns false and also ends the pass. Only after this
    // call does get_layers() report nothing to draw.
    EXPECT_FALSE(r->get_graph(2, 0, data.data(), 8, nullptr, nullptr));
    EXPECT_FALSE(r->get_layers(0, 3, layers));
    EXPECT_EQ(layers, 0u);
    EXPECT_TRUE(r->get_layers(0, 0, layers));  // a first drawing always draws
    EXPECT_EQ(layers, 5u);
    r->set_params(3, 1, false, dsp::bitreduction::mode_linear, 1, 0);
    EXPECT_TRUE(r->get_layers(0, 3, layers));

    // These starting values differ from what the grid line sets, so the checks show that position
    // and direction are written while the legend is left alone.
    float pos = 7;
    bool vertical = true;
    std::string legend = "kept";
    EXPECT_TRUE(r->get_gridline(0, 0, pos, vertical, legend, nullptr));
    EXPECT_EQ(pos, 0.f);
    EXPECT_FALSE(vertical);
    EXPECT_EQ(legend, "kept");
    EXPECT_FALSE(r->get_gridline(0, 1, pos, vertical, legend, nullptr));
    EXPECT_FALSE(r->get_gridline(1, 0, pos, vertical, legend, nullptr));
}

TEST(SampleReduction, HoldsTheInputForTheRoundedAmount) {
    struct Case {
        float amount;
        unsigned int round;
        std::vector<double> out;  // for inputs 1, 2, 3, ...
    };
    const Case cases[] = {
        {1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {2, 2, {0, 2, 2, 4, 4, 6, 6, 8, 8}},
        {2.5f, 3, {0, 0, 3, 3, 3, 6, 6, 6, 9}},
        {3.4f, 3, {0, 0, 3, 3, 3, 6, 6, 6, 9}},
        {0.3f, 0, {0, 0, 3, 3, 3, 6, 6, 6, 9}},
        // From 0.5 up to 1 the steps never catch up with the ideal hold,
        // and a negative amount never reaches it.
        {0.7f, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-2, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {std::numeric_limits<float>::quiet_NaN(), 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // The holder keeps its count and held value between samples, so each row needs a fresh
        // one. It puts out 0 until the first hold: an amount of 2 gives 0, 2, 2, 4, 4.
        dsp::samplereduction s;
        s.set_params(c.amount);
        EXPECT_EQ(s.round, c.round);
        for (std::size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(s.process(static_cast<double>(i + 1)), c.out[i]) << i;
        }
    }
    dsp::samplereduction huge;
    // The count is capped at a thousand million, since converting a float beyond the range of an
    // unsigned int is undefined in C++.
    huge.set_params(1e20f);
    EXPECT_EQ(huge.round, 1000000000u);
}

}  // namespace
