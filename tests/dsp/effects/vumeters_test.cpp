#include "dsp/effects/vumeters.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

// A module's parameter values with the pointers to them, as a module holds them.
struct Params {
    std::array<float, 8> values{};
    std::array<float*, 8> pointers{};
    Params() {
        for (std::size_t i = 0; i < values.size(); ++i) {
            pointers[i] = &values[i];
        }
    }
};

TEST(Vumeters, WriteLevelsAndClipLightsIntoTheirParameters) {
    Params p;
    effects::vumeters set;
    const int levels[] = {2, 3, -1};
    const int clips[] = {4, -1, 5};
    set.init(p.pointers, levels, clips, 3, 48000);
    const float peaks[] = {0.5f, 1.5f, 2.f};
    set.process(peaks);
    EXPECT_EQ(p.values[2], 0.5f);
    EXPECT_EQ(p.values[3], 1.5f);
    EXPECT_EQ(p.values[4], 0.f);
    EXPECT_EQ(p.values[5], 0.f);  // one over is not a clip
    set.process(peaks);
    set.process(peaks);
    EXPECT_EQ(p.values[5], 1.f);
    EXPECT_EQ(p.values[4], 0.f);

    set.fall(48000);
    set.process(std::array<float, 3>{0.f, 0.f, 0.f});
    EXPECT_NEAR(p.values[2], 0.05f, 1e-4);
}

TEST(Vumeters, IndexBelowMinusOneIsAReversedMeter) {
    Params p;
    effects::vumeters set;
    const int levels[] = {-6};
    const int clips[] = {-1};
    set.init(p.pointers, levels, clips, 1, 48000);
    EXPECT_TRUE(set.meters[0].meter.reverse);
    set.process(std::array<float, 1>{0.25f});
    EXPECT_EQ(p.values[6], 0.25f);
}

TEST(Vumeters, UnboundOrOutOfRangeParametersAreLeftAlone) {
    Params p;
    p.pointers[1] = nullptr;
    effects::vumeters set;
    const int levels[] = {1, 8, -100, std::numeric_limits<int>::min()};
    const int clips[] = {-1, 9, -1, -1};
    set.init(p.pointers, levels, clips, 4, 48000);
    set.process(std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f});
    for (const auto& m : set.meters) {
        // Nothing bound: not even processed (a reversed meter rests at 1).
        EXPECT_EQ(m.meter.level, m.meter.reverse ? 1.f : 0.f);
    }
    for (const float v : p.values) {
        EXPECT_EQ(v, 0.f);
    }
    // A set that was never bound writes nothing.
    effects::vumeters empty;
    empty.process(std::array<float, 1>{1.f});
    empty.fall(10);
}

}  // namespace
