/*
 * Checks a first-order filter section against its own transfer function: h_z is first verified
 * analytically on the unit circle, then used as the reference for what process does to a sine. The
 * last test runs one section's coefficients over state held by the caller and compares that with
 * separate sections.
 */
#include "dsp/onepole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// Returns z^-1 for w radians per sample, since h_z is evaluated in the unit delay, not in z.
std::complex<double> unitDelayAt(double w) {
    return 1.0 / std::exp(std::complex<double>(0, w));
}

TEST(OnePole, AnUntunedSectionIsSilent) {
    dsp::onepole<float, float> f;
    EXPECT_EQ(f.process(1.f), 0.f);
    EXPECT_EQ(f.process(0.5f), 0.f);
}

TEST(OnePole, AllPassTuningHasUnityMagnitudeAndMinusNinetyDegreesAtTheTuning) {
    // At 0.7853982, which is pi / 4, tan(w) is 1 and a0 is about 0: the section becomes a
    // one-sample delay, 90 degrees behind at 2w = pi / 2.
    for (const float w : {0.01f, 0.3f, 0.7853982f, 1.2f}) {
        SCOPED_TRACE(w);
        dsp::onepole<float, float> f;
        f.set_ap_w(w);
        EXPECT_EQ(f.a1, 1.f);
        EXPECT_EQ(f.b1, f.a0);
        for (const double at : {0.001, 0.1, 1.0, 2.0, 3.1}) {
            EXPECT_NEAR(std::abs(f.h_z(unitDelayAt(at))), 1.0, 1e-6);
        }
        // (a0 + z) / (1 + a0 z) turns by -90 degrees where tan(at / 2) is
        // (1 + a0) / (1 - a0), which is tan(w).
        EXPECT_NEAR(std::arg(f.h_z(unitDelayAt(2.0 * w))), -std::numbers::pi / 2, 1e-5);
    }
}

TEST(OnePole, ProcessFollowsTheTransferFunction) {
    // A sine through the section settles to |H| and arg H of its frequency.
    dsp::onepole<float, float> f;
    f.set_ap_w(0.4f);
    const double w = 0.25;
    const std::complex<double> h = f.h_z(unitDelayAt(w));
    double worst = 0;
    for (int n = 0; n < 4000; ++n) {
        const float out = f.process(static_cast<float>(std::sin(w * n)));
        // The pole lies at about 0.41 for this tuning, so the start-up transient has died out long
        // before sample 2000.
        if (n > 2000) {
            const double expected = std::abs(h) * std::sin(w * n + std::arg(h));
            worst = std::max(worst, std::fabs(out - expected));
        }
    }
    EXPECT_LT(worst, 1e-5);
}

TEST(OnePole, ChainStagesOnCallerStateMatchSectionsOfTheirOwn) {
    dsp::onepole<float, float> shared;
    shared.set_ap_w(0.9f);
    dsp::onepole<float, float> own[3];
    float x1[3] = {};
    float y1[3] = {};
    for (auto& s : own) {
        s.set_ap_w(0.9f);
    }
    for (int n = 0; n < 100; ++n) {
        float a = n == 0 ? 1.f : std::sin(0.3f * static_cast<float>(n));
        float b = a;
        for (int i = 0; i < 3; ++i) {
            a = shared.process_ap(a, x1[i], y1[i]);
            b = own[i].process(b);
        }
        ASSERT_NEAR(a, b, 1e-6f) << n;
    }
    // The shared section's own state is not touched by the chain.
    EXPECT_EQ(shared.x1, 0.f);
    EXPECT_EQ(shared.y1, 0.f);
}

}  // namespace
