/*
 * Checks the easing functions and the conversion between raw values and enum cases. The main
 * comparison builds the expected result from normalised shapes in double precision: families()
 * supplies an In shape, outOf, inOutOf and outInOf derive the other three forms, and expectNear
 * compares them with the matching entries of kCurves. The remaining tests look at properties that
 * a tolerance could hide, such as exact ends, monotonic runs, overshoot, the split of the OutIn
 * forms and extreme frame counts. Lookups by raw value depend on the order of the table, which the
 * first test verifies.
 */
#include "common/animation/easing.h"
#include "common/animation/enum_easing.h"
#include "tests/common/animation/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

namespace {

using namespace zov;
using zov::test::Curve;
using zov::test::kCurves;

// Valid for the cases that have a table entry, raw values 0 to 40; the subscript is not
// range-checked, so EASING_easeLast must not be passed.
const Curve& curve(EnumEasing type) { return kCurves[static_cast<std::size_t>(rawValue(type))]; }

TEST(EnumEasing, RawValuesRoundTripAndNothingOutsideTheList) {
    // Runs to 41 inclusive because easeLast converts too, although it has no curve. The ASSERT is
    // needed before the optional is dereferenced.
    for (std::int64_t raw = 0; raw <= 41; ++raw) {
        const auto type = easingFromRawValue(raw);
        ASSERT_TRUE(type.has_value()) << raw;
        EXPECT_EQ(rawValue(*type), raw);
    }
    EXPECT_EQ(easingFromRawValue(41), EnumEasing::EASING_easeLast);
    EXPECT_EQ(easingFromRawValue(22), EnumEasing::EASING_easeOutExpo);
    // The direct neighbours of the range and the ends of the integer type. The ends catch a
    // conversion that narrows before it checks: the low 32 bits of the minimum are 0, which would
    // pass as easeNone.
    for (const std::int64_t raw : {std::int64_t{42}, std::int64_t{-1},
                                   std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_FALSE(easingFromRawValue(raw).has_value()) << raw;
    }
    // Ties index to raw value; curve() and the family lookups below rest on this.
    for (std::size_t i = 0; i < kCurves.size(); ++i) {
        EXPECT_EQ(rawValue(kCurves[i].type), static_cast<std::int64_t>(i)) << kCurves[i].name;
    }
}

// An independent reference in double precision, from the normalised shapes:
// In(u) rises from 0 to 1, Out(u) = 1 - In(1 - u), InOut runs In over the
// first half and Out over the second, OutIn splits at the whole frame d/2.
using Shape = std::function<double(double)>;

// Turns the In shape by half a revolution about its centre. For the square at u = 0.25 this is 1 -
// 0.75 * 0.75 = 0.4375.
double outOf(const Shape& in, double u) { return 1.0 - in(1.0 - u); }

// At u = 0.75 the square gives (1 + 0.75) / 2 = 0.875. The middle itself belongs to the Out half,
// where outOf at 0 yields 0 and the result is 0.5.
double inOutOf(const Shape& in, double u) {
    return u < 0.5 ? in(2.0 * u) / 2.0 : (1.0 + outOf(in, 2.0 * u - 1.0)) / 2.0;
}

// Takes frames instead of u because the integer division decides the half. With d = 7 the split is
// at 3: frame 2 is Out at 4/7, while frame 3 is already In at -1/7.
double outInOf(const Shape& in, std::int64_t t, std::int64_t d) {
    const double dd = static_cast<double>(d);
    if (t < d / 2) {
        return outOf(in, static_cast<double>(2 * t) / dd) / 2.0;
    }
    return 0.5 + in(static_cast<double>(2 * t - d) / dd) / 2.0;
}

// Captures n by value, as the shape outlives this call. A negative u is fine because the exponent
// is a whole number.
Shape power(int n) {
    return [n](double u) { return std::pow(u, n); };
}

Shape elastic(double period) {
    return [period](double u) {
        // The ends are returned as they are because the formula misses the source: with period 0.3
        // it gives about -0.0005 at u = 0, not 0.
        if (u == 0.0 || u == 1.0) {
            return u;
        }
        const double v = u - 1.0;
        return -std::pow(2.0, 10.0 * v) *
               std::sin((v - period / 4.0) * 2.0 * std::numbers::pi / period);
    };
}

// Ends at 1 for any overshoot, since (overshoot + 1) - overshoot is 1. With 1.70158 the shape is
// negative up to about u = 0.63 and lowest, near -0.1, at about u = 0.42.
Shape back(double overshoot) {
    return [overshoot](double u) { return u * u * ((overshoot + 1.0) * u - overshoot); };
}

// Four parabolas that meet at the value 1. The factor 7.5625 is 2.75 squared, so the first arc
// reaches 1 at u = 1 / 2.75; the later ones are centred between two contacts and bottom out at
// 0.75, 0.9375 and 0.984375. Values of u below 0 use the first arc, those above 1 the last.
double outBounce(double u) {
    if (u < 1.0 / 2.75) {
        return 7.5625 * u * u;
    }
    if (u < 2.0 / 2.75) {
        const double v = u - 1.5 / 2.75;
        return 7.5625 * v * v + 0.75;
    }
    if (u < 2.5 / 2.75) {
        const double v = u - 2.25 / 2.75;
        return 7.5625 * v * v + 0.9375;
    }
    const double v = u - 2.625 / 2.75;
    return 7.5625 * v * v + 0.984375;
}

// One group of four curves, found through its In case, with the shapes that predict it. Out and
// OutIn derive from easeIn, and only InOut uses easeInOfInOut.
struct Family {
    const char* name;
    EnumEasing in;  // then Out, InOut and OutIn in raw-value order
    Shape easeIn;
    Shape easeInOfInOut;  // the elastic and back InOut forms use their own constants
};

std::vector<Family> families() {
    const Shape sine = [](double u) { return 1.0 - std::cos(u * std::numbers::pi / 2.0); };
    // Without the special case the curve would start at 2^-10, about 0.001, instead of 0.
    const Shape expo = [](double u) { return u == 0.0 ? 0.0 : std::pow(2.0, 10.0 * (u - 1.0)); };
    // Beyond u = 1 the root has a negative argument and the result is NaN; expectNear then demands
    // NaN from the curve as well.
    const Shape circ = [](double u) { return 1.0 - std::sqrt(1.0 - u * u); };
    // Here Out is the given form and In is derived from it, so outOf applied to this shape leads
    // back to outBounce.
    const Shape bounce = [](double u) { return 1.0 - outBounce(1.0 - u); };
    return {
        {"Quad", EnumEasing::EASING_easeInQuad, power(2), power(2)},
        {"Cubic", EnumEasing::EASING_easeInCubic, power(3), power(3)},
        {"Quart", EnumEasing::EASING_easeInQuart, power(4), power(4)},
        {"Quint", EnumEasing::EASING_easeInQuint, power(5), power(5)},
        {"Sine", EnumEasing::EASING_easeInSine, sine, sine},
        {"Expo", EnumEasing::EASING_easeInExpo, expo, expo},
        {"Circ", EnumEasing::EASING_easeInCirc, circ, circ},
        {"Elastic", EnumEasing::EASING_easeInElastic, elastic(0.3), elastic(0.45)},
        {"Back", EnumEasing::EASING_easeInBack, back(1.70158), back(1.70158 * 1.525)},
        {"Bounce", EnumEasing::EASING_easeInBounce, bounce, bounce},
    };
}

// The tolerance is 2e-5 times the larger of scale and |expected|, so it grows where a shape shoots
// far past its range. NaN has to be handled first because EXPECT_NEAR fails for it even when both
// sides are NaN.
void expectNear(float actual, double expected, double scale, const std::string& where) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << where << " gave " << actual;
        return;
    }
    EXPECT_NEAR(actual, expected, 2e-5 * scale * std::max(1.0, std::fabs(expected) / scale))
        << where;
}

// Frames -1 and d + 1 lie one step outside the run, and the lengths 7 and 8 cover an odd and an
// even split. Both b and c are exact in binary, so the inputs add no rounding error of their own.
TEST(Easing, EveryFamilyFollowsTheReferenceInsideAndJustOutsideItsRange) {
    constexpr float b = 0.25f;
    constexpr float c = -2.5f;  // a falling curve catches a lost sign
    const double scale = std::fabs(b) + std::fabs(c);
    for (const auto& family : families()) {
        // The In case leads to its three companions by adding 1, 2 and 3, which holds only while
        // the table keeps its order.
        const auto first = rawValue(family.in);
        const auto& in = kCurves[static_cast<std::size_t>(first)];
        const auto& out = kCurves[static_cast<std::size_t>(first + 1)];
        const auto& inOut = kCurves[static_cast<std::size_t>(first + 2)];
        const auto& outIn = kCurves[static_cast<std::size_t>(first + 3)];
        for (const std::int64_t d : {7, 8}) {
            for (std::int64_t t = -1; t <= d + 1; ++t) {
                const double u = static_cast<double>(t) / static_cast<double>(d);
                const std::string at = " at " + std::to_string(t) + "/" + std::to_string(d);
                expectNear(in.function(t, b, c, d), b + c * family.easeIn(u), scale, in.name + at);
                expectNear(out.function(t, b, c, d), b + c * outOf(family.easeIn, u), scale,
                           out.name + at);
                expectNear(inOut.function(t, b, c, d), b + c * inOutOf(family.easeInOfInOut, u),
                           scale, inOut.name + at);
                expectNear(outIn.function(t, b, c, d), b + c * outInOf(family.easeIn, t, d), scale,
                           outIn.name + at);
            }
        }
    }
}

TEST(Easing, EveryCurveRunsFromSourceToSourcePlusAmount) {
    struct Case {
        float b, c;
        std::int64_t d;
    };
    const Case cases[] = {{0.0f, 1.0f, 320}, {1.0f, -1.0f, 120}, {2.0f, -3.0f, 7},
                          {-1.5f, 4.0f, 2},  {10.0f, 0.5f, 9}};
    // The loop variable hides the function curve() here; it is the table entry itself.
    for (const auto& curve : kCurves) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(curve.name) + " d=" + std::to_string(k.d));
            // Scales with the magnitudes involved: for b = 2 and c = -3 it is 2e-6 * 5 = 1e-5.
            const float tolerance = 2e-6f * (std::fabs(k.b) + std::fabs(k.c));
            EXPECT_NEAR(curve.function(0, k.b, k.c, k.d), k.b, tolerance);
            EXPECT_NEAR(curve.function(k.d, k.b, k.c, k.d), k.b + k.c, tolerance);
        }
    }
}

// Compares with EXPECT_EQ because a tolerance would accept an exponential that only comes close.
// An unpinned 2^-10 at frame 0 would shift the source by 0.7 / 1024, about 0.0007.
TEST(Easing, ExpoAndElasticHitTheirEndsExactly) {
    constexpr float b = 0.1f;
    constexpr float c = 0.7f;
    for (const auto type : {EnumEasing::EASING_easeInExpo, EnumEasing::EASING_easeOutExpo,
                            EnumEasing::EASING_easeInOutExpo, EnumEasing::EASING_easeInElastic,
                            EnumEasing::EASING_easeOutElastic, EnumEasing::EASING_easeInOutElastic}) {
        SCOPED_TRACE(curve(type).name);
        EXPECT_EQ(curve(type).function(0, b, c, 320), b);
        EXPECT_EQ(curve(type).function(320, b, c, 320), b + c);
    }
}

TEST(Easing, SymmetricCurvesPassTheMiddleAtHalfTheChange) {
    for (const auto type : {EnumEasing::EASING_easeNone, EnumEasing::EASING_easeInOutQuad,
                            EnumEasing::EASING_easeInOutQuart, EnumEasing::EASING_easeInOutExpo}) {
        SCOPED_TRACE(curve(type).name);
        // Frame 160 of 320 is exactly half, so the expected value is 1 + 2 / 2 = 2.
        EXPECT_FLOAT_EQ(curve(type).function(160, 1.0f, 2.0f, 320), 2.0f);
    }
    // The InOut quartic is continuous where its halves meet: the steps into
    // and out of the middle frame are alike.
    const auto quart = [](std::int64_t t) { return easing::easeInOutQuart(t, 0.0f, 1.0f, 2000); };
    // Both steps are about 0.002, as the slope in the middle is 4 and one frame is 1/2000 of the
    // run. A jump between the halves would show up in just one of them.
    EXPECT_NEAR(quart(1000) - quart(999), quart(1001) - quart(1000), 1e-5f);
}

TEST(Easing, BannerCurvesRiseAndFallMonotonically) {
    // The editor fades its banner in with OutExpo over 320 frames and out
    // with InExpo over 120; neither may flicker back.
    float previous = easing::easeOutExpo(0, 0.0f, 1.0f, 320);
    // Strict growth is possible in float: even the smallest steps near the end are about 2e-5,
    // well above the spacing of floats just below 1.
    for (std::int64_t t = 1; t <= 320; ++t) {
        const float value = easing::easeOutExpo(t, 0.0f, 1.0f, 320);
        ASSERT_GT(value, previous) << t;
        previous = value;
    }
    previous = easing::easeInExpo(0, 1.0f, -1.0f, 120);
    for (std::int64_t t = 1; t <= 120; ++t) {
        const float value = easing::easeInExpo(t, 1.0f, -1.0f, 120);
        ASSERT_LT(value, previous) << t;
        previous = value;
    }
    // Out Quart flattens out so much that its last frames round to the end.
    previous = 0.0f;
    // One frame before the end the remainder is (1/320)^4, about 1e-10, which a float near 1
    // cannot hold, so equal neighbours are allowed here.
    for (std::int64_t t = 1; t <= 320; ++t) {
        const float value = easing::easeOutQuart(t, 0.0f, 1.0f, 320);
        ASSERT_GE(value, previous) << t;
        previous = value;
    }
    // Equal neighbours alone would also let a constant curve pass; this demands a real rise in the
    // middle.
    EXPECT_GT(easing::easeOutQuart(160, 0.0f, 1.0f, 320), easing::easeOutQuart(159, 0.0f, 1.0f, 320));
}

TEST(Easing, InOutExpoApproachesItsEndSmoothly) {
    const float c = 1.0f;
    const float nearEnd = easing::easeInOutExpo(319, 0.0f, c, 320);
    EXPECT_LT(std::fabs(nearEnd - c), 0.001f * c);
    EXPECT_LT(nearEnd, c);
}

// Source 0 and change 1 make the result a fraction of the change. Frames 0 to d are sampled, both
// included; an extreme between two frames is not seen.
float minimumOf(easing::EasingFunction f, std::int64_t d) {
    float least = f(0, 0.0f, 1.0f, d);
    for (std::int64_t t = 1; t <= d; ++t) {
        least = std::min(least, f(t, 0.0f, 1.0f, d));
    }
    return least;
}

float maximumOf(easing::EasingFunction f, std::int64_t d) {
    float most = f(0, 0.0f, 1.0f, d);
    for (std::int64_t t = 1; t <= d; ++t) {
        most = std::max(most, f(t, 0.0f, 1.0f, d));
    }
    return most;
}

TEST(Easing, BackAndElasticLeaveTheRangeOfTheChange) {
    // In Back dips below the source by about 10 %, Out Back overshoots by as much.
    EXPECT_LT(minimumOf(easing::easeInBack, 100), -0.09f);
    EXPECT_LT(easing::easeInBack(10, 0.0f, 1.0f, 100), 0.0f) << "the dip comes early";
    EXPECT_GT(maximumOf(easing::easeOutBack, 100), 1.09f);
    EXPECT_GT(easing::easeOutBack(90, 0.0f, 1.0f, 100), 1.0f) << "the overshoot comes late";
    // At u = 0.15 the sine is at full swing and the amplitude is 2^-1.5, about 0.35, hence the
    // limit of 1.3. In Elastic mirrors this below the source.
    EXPECT_GT(maximumOf(easing::easeOutElastic, 100), 1.3f);
    EXPECT_LT(minimumOf(easing::easeInElastic, 100), -0.3f);

    // Out Elastic settles: each swing past the destination is smaller than the last.
    float lastPeak = std::numeric_limits<float>::infinity();
    int peaks = 0;
    // Stops at 99 so that both neighbours stay within frames 0 to 100.
    for (std::int64_t t = 1; t < 100; ++t) {
        // The distance to the destination, not the value, so swings below it count as peaks too.
        const float here = std::fabs(easing::easeOutElastic(t, 0.0f, 1.0f, 100) - 1.0f);
        const float before = std::fabs(easing::easeOutElastic(t - 1, 0.0f, 1.0f, 100) - 1.0f);
        const float after = std::fabs(easing::easeOutElastic(t + 1, 0.0f, 1.0f, 100) - 1.0f);
        if (here > before && here > after) {
            EXPECT_LT(here, lastPeak) << t;
            lastPeak = here;
            ++peaks;
        }
    }
    // Guards the loop above, which would pass without a single comparison if no peak were found.
    EXPECT_GE(peaks, 3);
}

// Since 2.75 is 11/4, a length of 11 puts the contacts on whole frames. Frame 6 is u = 1.5 / 2.75,
// the bottom of the second arc, where the value is 2 + 3 * 0.75 = 4.25.
TEST(Easing, OutBounceTouchesTheDestinationAtEachBounce) {
    // u = 4/11, 8/11 and 10/11 are 1/2.75, 2/2.75 and 2.5/2.75.
    for (const std::int64_t t : {4, 8, 10, 11}) {
        EXPECT_NEAR(easing::easeOutBounce(t, 2.0f, 3.0f, 11), 5.0f, 1e-5f) << t;
    }
    // Between the bounces it falls back.
    EXPECT_LT(easing::easeOutBounce(6, 2.0f, 3.0f, 11), 4.5f);
}

TEST(Easing, OutInSplitsAtTheWholeHalfFrame) {
    struct Pair {
        easing::EasingFunction outIn, out, in;
    };
    const Pair pairs[] = {
        {easing::easeOutInQuad, easing::easeOutQuad, easing::easeInQuad},
        {easing::easeOutInCubic, easing::easeOutCubic, easing::easeInCubic},
        {easing::easeOutInQuart, easing::easeOutQuart, easing::easeInQuart},
        {easing::easeOutInQuint, easing::easeOutQuint, easing::easeInQuint},
        {easing::easeOutInSine, easing::easeOutSine, easing::easeInSine},
        {easing::easeOutInExpo, easing::easeOutExpo, easing::easeInExpo},
        {easing::easeOutInCirc, easing::easeOutCirc, easing::easeInCirc},
        {easing::easeOutInElastic, easing::easeOutElastic, easing::easeInElastic},
        {easing::easeOutInBack, easing::easeOutBack, easing::easeInBack},
        {easing::easeOutInBounce, easing::easeOutBounce, easing::easeInBounce},
    };
    constexpr float b = 1.0f;
    constexpr float c = 2.0f;
    // The trace shows the index in pairs, so 0 stands for Quad and 9 for Bounce.
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        SCOPED_TRACE(i);
        const auto& p = pairs[i];
        // Even length: the middle frame gives half the change.
        EXPECT_NEAR(p.outIn(4, b, c, 8), b + c / 2.0f, 1e-6f);
        // Odd length 5: frame 1 is Out at frame 2, frame 2 already In at frame -1.
        EXPECT_EQ(p.outIn(1, b, c, 5), p.out(2, b, c / 2.0f, 5));
        // Exact equality means the OutIn form has to give the same float as its half called with
        // half the change. Frame -1 of 5 stays inside the domain of Circ, so no NaN, which would
        // never compare equal, can appear.
        EXPECT_EQ(p.outIn(2, b, c, 5), p.in(-1, b + c / 2.0f, c / 2.0f, 5));
    }
}

// Catches a term that is not scaled by the change, for instance an amplitude in Back or Elastic.
TEST(Easing, ZeroChangeStaysAtTheSource) {
    for (const auto& curve : kCurves) {
        for (std::int64_t t = 0; t <= 9; ++t) {
            EXPECT_FLOAT_EQ(curve.function(t, -0.375f, 0.0f, 9), -0.375f) << curve.name << " " << t;
        }
    }
}

TEST(Easing, AbsurdFrameCountsStayDefined) {
    // The bounce and OutIn forms do integer frame arithmetic; at the ends of
    // the integer range it saturates instead of overflowing (the sanitizers
    // of the test build watch every call here), so a curve of the longest
    // length still starts at its source and gives a number at its end.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    for (const auto& curve : kCurves) {
        SCOPED_TRACE(curve.name);
        EXPECT_FLOAT_EQ(curve.function(0, 0.25f, 0.5f, kMax), 0.25f);
        // Only finiteness is required at the end. The results of the calls below, with a minimal
        // frame, a minimal length and a length of 0, are discarded.
        EXPECT_TRUE(std::isfinite(curve.function(kMax, 0.25f, 0.5f, kMax)));
        (void)curve.function(kMin, 0.25f, 0.5f, kMax);
        (void)curve.function(kMax, 0.0f, 1.0f, kMin);
        (void)curve.function(3, 0.0f, 1.0f, 0);
    }
}

}  // namespace
