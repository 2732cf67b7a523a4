/*
 * Checks dsp::crossover from two sides: by evaluating the transfer functions of its filter
 * sections at a frequency, and by feeding samples to process and reading get_value. makeCrossover
 * builds each instance in the order init, set_mode, set_filter; bandResponse and sumResponse then
 * read the public lp, hp and level members, while measure plays a sine through the same object and
 * changes its filter state. Several tests require both views to agree. The rest pin down how
 * settings are held, how a changed sample rate retunes the filters, and when and how the graph is
 * drawn.
 */
#include "dsp/crossover.h"

#include "dsp/effects/db_grid.h"
#include "tests/dsp/recording_context.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr unsigned int kCrossoverRate = 48000;

// Transition i lies between band i and band i + 1, so callers pass one frequency fewer than bands,
// and an empty list for a single band.
std::unique_ptr<dsp::crossover> makeCrossover(int channels, int bands, int mode, std::vector<float> transitions,
                                              unsigned int rate = kCrossoverRate) {
    auto x = std::make_unique<dsp::crossover>();
    x->init(channels, bands, rate);
    x->set_mode(mode);
    // From the top down: each transition is held under the one above it,
    // and they all start at 10 Hz.
    for (auto i = static_cast<int>(transitions.size()) - 1; i >= 0; --i) {
        // With {1000, 4000}, setting index 0 first would hold 1000 down to the 10 Hz where
        // transition 1 still stands.
        x->set_filter(i, transitions[static_cast<std::size_t>(i)]);
    }
    return x;
}

// Band b of channel 0 at f Hz, from the sections' transfer functions.
std::complex<double> bandResponse(const dsp::crossover& x, int b, double f) {
    // A point on the unit circle, turned by one sample of delay at f: 1000 Hz at 48 kHz gives an
    // angle of -0.131 radians. It uses the instance's own rate, so the result stays right after
    // set_sample_rate.
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f / x.srate);
    std::complex<double> h = x.level[b];
    for (int s = 0; s < x.get_filter_count(); ++s) {
        // A middle band is low-passed at transition b and high-passed at transition b - 1. The
        // lowest band has no high-pass and the highest no low-pass, so a single band is left with
        // its level alone.
        if (b + 1 < x.bands) {
            h *= x.lp[0][b][s].h_z(z);
        }
        if (b >= 1) {
            h *= x.hp[0][b - 1][s].h_z(z);
        }
    }
    return h;
}

// The bands are added as complex numbers, so phase counts: two bands of 0.5 give 1 when in phase
// and 0 when half a turn apart.
std::complex<double> sumResponse(const dsp::crossover& x, double f) {
    std::complex<double> sum = 0;
    for (int b = 0; b < x.bands; ++b) {
        sum += bandResponse(x, b, f);
    }
    return sum;
}

// Steady-state amplitude of each band and of their sum for a unit sine at
// f Hz through process.
struct Measured {
    std::vector<double> bands;
    double sum;
};

// Needs an instance with one channel running at kCrossoverRate, since the input holds one sample
// and the sine is generated for that rate.
Measured measure(dsp::crossover& x, double f) {
    // Half a second lets the filters settle, also from an earlier call on the same object. The
    // window is one second, which holds whole cycles of a sine with an integer frequency.
    const int settle = 24000, window = 48000;
    std::vector<double> power(x.bands, 0.0);
    double sum_power = 0.0;
    for (int n = 0; n < settle + window; ++n) {
        const float in[1] = {static_cast<float>(std::sin(2 * std::numbers::pi * f * n / kCrossoverRate))};
        x.process(in);
        if (n >= settle) {
            double sum = 0;
            for (int b = 0; b < x.bands; ++b) {
                power[b] += double{x.get_value(0, b)} * x.get_value(0, b);
                // The bands are summed sample by sample before squaring; adding their powers
                // instead would hide cancellation between them.
                sum += x.get_value(0, b);
            }
            sum_power += sum * sum;
        }
    }
    // A sine of amplitude A has a mean square of A * A / 2, so the amplitude is the root of twice
    // the mean.
    Measured m{{}, std::sqrt(2 * sum_power / window)};
    for (const double p : power) {
        m.bands.push_back(std::sqrt(2 * p / window));
    }
    return m;
}

// Each side runs the same Butterworth section twice. One section passes 0.7071 at the transition,
// two pass 0.5, and as both sides are in phase the halves add up to 1.
TEST(Crossover, Lr4BandsAreButterworthPairsThatSumToAnAllPass) {
    auto x = makeCrossover(1, 2, dsp::crossover::mode_lr4, {1000});
    ASSERT_EQ(x->get_filter_count(), 2);
    dsp::biquad_coeffs lp, hp;
    lp.set_lp_rbj(1000, 0.70710677f, kCrossoverRate);
    hp.set_hp_rbj(1000, 0.70710677f, kCrossoverRate);
    for (int s = 0; s < 2; ++s) {
        // Exact equality demands that the crossover gets its coefficients from the same frequency,
        // Q and rate as the setters called here.
        EXPECT_EQ(x->lp[0][0][s].a0, lp.a0);
        EXPECT_EQ(x->lp[0][0][s].b2, lp.b2);
        EXPECT_EQ(x->hp[0][0][s].a1, hp.a1);
    }
    double worst = 0;
    for (double f = 20; f <= 20000; f *= 1.05) {
        worst = std::max(worst, std::fabs(std::abs(sumResponse(*x, f)) - 1));
    }
    EXPECT_LT(worst, 1e-6);

    for (const double f : {100.0, 1000.0, 8000.0}) {
        SCOPED_TRACE(f);
        const Measured m = measure(*x, f);
        EXPECT_NEAR(m.sum, 1.0, 1e-3);
        if (f == 1000.0) {
            EXPECT_NEAR(m.bands[0], 0.5, 1e-3);  // -6 dB each at the transition
            EXPECT_NEAR(m.bands[1], 0.5, 1e-3);
        }
    }
}

// In this mode the two sides are 0.5 each at the transition but half a turn apart, so their sum
// vanishes there. Well below it the low band dominates: at 50 Hz the sum is about 0.995.
TEST(Crossover, Lr2BandsCancelAtTheTransition) {
    auto x = makeCrossover(1, 2, dsp::crossover::mode_lr2, {1000});
    EXPECT_LT(std::abs(sumResponse(*x, 1000)), 1e-6);
    EXPECT_NEAR(std::abs(sumResponse(*x, 50)), 1.0, 1e-2);
    EXPECT_NEAR(measure(*x, 1000).sum, 0.0, 1e-3);
}

TEST(Crossover, Lr8SumStaysWithinHalfADecibel) {
    auto x = makeCrossover(1, 2, dsp::crossover::mode_lr8, {1000});
    ASSERT_EQ(x->get_filter_count(), 4);
    // The four sections are two rounds of a pair with different Qs, so section 0 matches section 2
    // but not section 1.
    EXPECT_FLOAT_EQ(static_cast<float>(x->lp[0][0][0].b2), static_cast<float>(x->lp[0][0][2].b2));
    EXPECT_NE(x->lp[0][0][0].b2, x->lp[0][0][1].b2);
    double lowest = 1, highest = 1;
    for (double f = 20; f <= 20000; f *= 1.02) {
        const double g = std::abs(sumResponse(*x, f));
        lowest = std::min(lowest, g);
        highest = std::max(highest, g);
    }
    EXPECT_GT(20 * std::log10(lowest), -0.41);
    EXPECT_LT(20 * std::log10(highest), 0.41);
    // At the transition a section's gain equals its Q. With 0.54 and 1.34, each used twice, a band
    // passes (0.54 * 1.34)^2 = 0.5236, and two bands in phase give 1.047, or 0.4 dB. That is why
    // the limits above are 0.41 dB and not zero.
    EXPECT_NEAR(std::abs(sumResponse(*x, 1000)), 1.047, 1e-3);
}

// The lowest level of the bands' sum from 20 Hz to 20 kHz, in dB, and
// where it lies.
std::pair<double, double> deepestDip(const dsp::crossover& x) {
    std::pair<double, double> dip{std::numeric_limits<double>::infinity(), 0};
    // Steps of 0.1 percent, about 6900 points, are fine enough to land close to a narrow null. How
    // deep a null appears still depends on how near a point comes, hence the wide range of -90 to
    // -60 dB in the test below.
    for (double f = 20; f <= 20000; f *= 1.001) {
        const double db = 20 * std::log10(std::abs(sumResponse(x, f)));
        if (db < dip.first) {
            dip = {db, f};
        }
    }
    return dip;
}

// Only two bands sum flat (or, in LR8, nearly): with more, no band passes
// the all-pass of the transitions it does not cross, and the sum dips
// between transitions the more the closer they lie.
TEST(Crossover, OnlyTwoBandsSumFlat) {
    struct Case {
        int mode;
        std::vector<float> transitions;
        double lowest_db, highest_db;  // the range the deepest dip lies in
    };
    const Case cases[] = {
        {dsp::crossover::mode_lr4, {1000}, -1e-5, 1e-5},
        {dsp::crossover::mode_lr8, {1000}, -0.41, 0.01},
        {dsp::crossover::mode_lr4, {100, 1000, 10000}, -0.35, -0.25},
        {dsp::crossover::mode_lr4, {250, 1000, 4000}, -2.6, -2.4},
        {dsp::crossover::mode_lr4, {1000, 1533}, -90, -60},
        {dsp::crossover::mode_lr8, {100, 200, 400, 800, 1600, 3200, 6400}, -14, -13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.transitions.size() + 1 << " bands");
        auto x = makeCrossover(1, static_cast<int>(c.transitions.size()) + 1, c.mode, c.transitions);
        // The frequency found is replayed through process, and the level is turned back into an
        // amplitude: -2.5 dB is expected as 10^(-0.125) = 0.75. The tolerance is absolute, so a
        // near-null only has to come out close to 0.
        const auto [db, at] = deepestDip(*x);
        EXPECT_GE(db, c.lowest_db);
        EXPECT_LE(db, c.highest_db);
        // What process renders there.
        EXPECT_NEAR(measure(*x, at).sum, std::pow(10, db / 20), 2e-3);
    }
}

TEST(Crossover, ANewSampleRateRetunesTheTransitionsInForce) {
    auto x = makeCrossover(2, 3, dsp::crossover::mode_lr8, {1000, 4000});
    x->set_sample_rate(96000);
    // The host sends its unchanged settings again after the rate change.
    x->set_filter(0, 1000);
    x->set_filter(1, 4000);
    dsp::biquad_coeffs lp, hp;
    // Even sections carry Q 0.54 and odd ones 1.34. The picks below are spread over both channels
    // and several sections, so that retuning just the first of them would fail.
    for (const auto& [b, f] : {std::pair{0, 1000.f}, std::pair{1, 4000.f}}) {
        SCOPED_TRACE(b);
        lp.set_lp_rbj(f, 0.54f, 96000);
        hp.set_hp_rbj(f, 1.34f, 96000);
        EXPECT_EQ(x->lp[0][b][0].a0, lp.a0);
        EXPECT_EQ(x->lp[1][b][2].b1, lp.b1);
        EXPECT_EQ(x->hp[1][b][3].a1, hp.a1);
    }
    const auto fresh = makeCrossover(2, 3, dsp::crossover::mode_lr8, {1000, 4000}, 96000);
    // Band 1 depends on both transitions, and 30000 Hz exists only at the new rate, as 48 kHz ends
    // at 24000. Exact equality with an instance built at 96 kHz leaves no room for a trace of the
    // old rate.
    for (const double f : {100.0, 1000.0, 4000.0, 30000.0}) {
        EXPECT_EQ(bandResponse(*x, 1, f), bandResponse(*fresh, 1, f)) << f;
    }
}

TEST(Crossover, TransitionsKeepTenPercentFromTheirNeighbours) {
    struct Case {
        int band;
        // The applied value is what set_filter returns; 0 marks an index without a transition.
        float requested, applied;
    };
    // Four bands, transitions at 1000, 4000 and 8000 Hz before each case.
    const Case cases[] = {
        {1, 900, 1100},      // raised above the one below
        {1, 9000, 7200},     // lowered under the one above
        {2, 30000, 20000},   // the last is held only by the range
        {2, 3000, 4400},
        {0, 5, 10},          // nor below 10 Hz
        {0, 3900, 3600},
        {-1, 500, 0},        // no such transition: nothing changes
        {8, 500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.band << " " << c.requested);
        // Built anew for each case, because a transition moved by one case would shift the limits
        // of the next.
        auto x = makeCrossover(2, 4, dsp::crossover::mode_lr4, {1000, 4000, 8000});
        // The limits are 1.1 times the transition below and 0.9 times the one above: 3000 asked of
        // transition 2 becomes 4000 * 1.1 = 4400, and 3900 asked of transition 0 becomes 4000 *
        // 0.9 = 3600.
        EXPECT_EQ(x->set_filter(c.band, c.requested), c.applied);
        if (c.applied == 0) {
            EXPECT_EQ(x->freq[0], 1000);
            EXPECT_EQ(x->freq[1], 4000);
            EXPECT_EQ(x->freq[2], 8000);
        }
    }
}

TEST(Crossover, OneBandPassesItsInputTimesItsLevel) {
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        auto x = makeCrossover(2, 1, mode, {});
        x->set_level(0, 0.5f);
        const std::vector<float> noise = zov::test::makeNoise(500, 3);
        for (const float v : noise) {
            const float in[2] = {v, -v};
            x->process(in);
            // With no transition there is no filter in the path, so the output must match exactly
            // in every mode.
            ASSERT_EQ(x->get_value(0, 0), v * 0.5f);
            ASSERT_EQ(x->get_value(1, 0), -v * 0.5f);
        }
    }
}

TEST(Crossover, EveryChannelRunsTheSameBandsOnItsOwnInput) {
    auto x = makeCrossover(8, 8, dsp::crossover::mode_lr8, {80, 200, 500, 1200, 3000, 6000, 12000});
    auto one = makeCrossover(1, 8, dsp::crossover::mode_lr8, {80, 200, 500, 1200, 3000, 6000, 12000});
    for (int n = 0; n < 4000; ++n) {
        float in[8];
        for (int c = 0; c < 8; ++c) {
            // Every channel gets its own noise, so state shared between channels would make
            // channel 7 differ from the single-channel instance.
            in[c] = zov::test::noiseAt(static_cast<std::uint32_t>(c), static_cast<std::uint64_t>(n));
        }
        x->process(in);
        const float last[1] = {in[7]};
        one->process(last);
        for (int b = 0; b < 8; ++b) {
            ASSERT_EQ(x->get_value(7, b), one->get_value(0, b)) << n << " " << b;
        }
    }
    // Reading a channel or band out of range yields silence.
    EXPECT_EQ(x->get_value(8, 0), 0.f);
    EXPECT_EQ(x->get_value(0, -1), 0.f);
    EXPECT_EQ(x->get_value(0, 8), 0.f);
}

TEST(Crossover, CountsAreHeldAtEight) {
    dsp::crossover x;
    x.init(12, 20, kCrossoverRate);
    EXPECT_EQ(x.channels, 8);
    EXPECT_EQ(x.bands, 8);
    // Negative counts become 0, also when init is called again on an object already set up.
    x.init(-3, -1, kCrossoverRate);
    EXPECT_EQ(x.channels, 0);
    EXPECT_EQ(x.bands, 0);
}

TEST(Crossover, RedrawIsDueAfterChangesUntilTheDrawingPassesRunOut) {
    auto x = makeCrossover(2, 3, dsp::crossover::mode_lr4, {500, 5000});
    unsigned int layers = 0;
    EXPECT_TRUE(x->get_layers(0, 0, layers));
    EXPECT_EQ(layers, 5u);

    std::vector<float> data(64);
    // A pass asks for rising subindices until get_graph returns false: with three bands, 0 to 2
    // are drawn and 3 ends it. A null context is accepted here.
    const auto drawingPass = [&] {
        int subindex = 0;
        while (x->get_graph(subindex, 0, data.data(), 64, nullptr, nullptr)) {
            ++subindex;
        }
        EXPECT_EQ(subindex, 3);
    };
    drawingPass();
    drawingPass();
    EXPECT_FALSE(x->get_layers(0, 1, layers));
    EXPECT_EQ(layers, 0u);

    x->set_filter(0, 600);
    x->set_level(1, 0.5f);
    x->set_active(2, false);
    // Three changes in a row still leave two passes due; the count is set, not added up.
    EXPECT_EQ(x->redraw_graph, 2);
    drawingPass();
    EXPECT_TRUE(x->get_layers(0, 1, layers));
    EXPECT_EQ(layers, 4u);
    drawingPass();
    EXPECT_FALSE(x->get_layers(0, 1, layers));

    // Repeating a value must not restart the count, or a host that resends its settings would keep
    // the graph redrawing.
    x->set_level(1, 0.5f);  // unchanged: no redraw
    x->set_active(2, false);
    EXPECT_FALSE(x->get_layers(0, 1, layers));
}

TEST(Crossover, GraphDrawsEachBandOnTheDecibelGrid) {
    auto x = makeCrossover(1, 2, dsp::crossover::mode_lr4, {1000});
    x->set_level(1, 0.25f);
    x->set_active(1, false);
    zov::test::RecordingContext context;
    std::vector<float> low(100), high(100);
    ASSERT_TRUE(x->get_graph(0, 0, low.data(), 100, &context, nullptr));
    ASSERT_TRUE(x->get_graph(1, 0, high.data(), 100, &context, nullptr));
    ASSERT_EQ(context.colours.size(), 2u);
    // The fourth colour component tells an active band, 0.8, from one switched off, 0.3.
    EXPECT_EQ(context.colours[0][3], 0.8f);
    EXPECT_EQ(context.colours[1][3], 0.3f);
    EXPECT_EQ(context.colours[1][0], 0.15f);
    EXPECT_EQ(context.colours[1][1], 0.2f);
    // Point 0 is 20 Hz, point 50 is 20 * 1000^0.5 = 632 Hz.
    EXPECT_NEAR(low[0], 0.4f, 1e-4);
    // Point 99 is about 18.7 kHz, where the high band passes fully and the curve shows its level
    // of 0.25. Switching the band off changes its colour, not its curve.
    EXPECT_NEAR(high[99], effects::dB_grid(0.25f, 256, 0.4f), 1e-3);
    EXPECT_NEAR(low[50], effects::dB_grid(static_cast<float>(std::abs(bandResponse(*x, 0, 20 * std::sqrt(1000.0)))), 256, 0.4f), 1e-4);
    EXPECT_LT(high[0], 0.f);
}

TEST(Crossover, StaysFiniteAtEveryRateAndTransition) {
    const std::vector<float> noise = zov::test::makeNoise(3000, 8);
    for (const unsigned int rate : {22050u, 32000u, 44100u, 96000u}) {
        for (const int mode : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, mode " << mode);
            // The upper transitions exceed half of the lower rates: 15000 and 20000 lie above
            // 11025 Hz at a rate of 22050, and 20000 above 16000 Hz at 32000. The filters must
            // stay stable there too.
            auto x = makeCrossover(2, 8, mode, {10, 30, 100, 1000, 5000, 15000, 20000}, rate);
            float worst = 0;
            for (const float v : noise) {
                const float in[2] = {v, v};
                x->process(in);
                for (int b = 0; b < 8; ++b) {
                    // Finiteness needs its own check, since std::max keeps the old value when
                    // handed a NaN. Both channels get the same input, so one is tested for
                    // finiteness and the other for size.
                    ASSERT_TRUE(std::isfinite(x->get_value(0, b)));
                    worst = std::max(worst, std::fabs(x->get_value(1, b)));
                }
            }
            EXPECT_LT(worst, 10.f);
        }
    }
}

}  // namespace
