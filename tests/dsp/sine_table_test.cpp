/*
 * Checks a sine table held in a static array that constructing an object of the type fills, which
 * is why the tests create an otherwise unused object before reading data. Each combination of
 * template arguments has its own array, shared by all tests that use it.
 */
#include "dsp/sine_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

TEST(SineTable, CardinalPointsAreExact) {
    using table = dsp::sine_table<int, 4096, 65535>;
    const table t;
    (void)t;
    EXPECT_EQ(table::data[0], 0);
    EXPECT_EQ(table::data[1024], 65535);
    EXPECT_EQ(table::data[2048], 0);
    EXPECT_EQ(table::data[3072], -65535);
    // One entry more than the period, repeating entry 0, so that interpolation may read i + 1 at
    // the last index.
    EXPECT_EQ(table::data[4096], 0);

    using wide = dsp::sine_table<int, 4096, 65536>;
    const wide w;
    (void)w;
    EXPECT_EQ(wide::data[1024], 65536);
    EXPECT_EQ(wide::data[3072], -65536);

    using reverb = dsp::sine_table<int, 128, 10000>;
    const reverb r;
    (void)r;
    EXPECT_EQ(reverb::data[32], 10000);
    EXPECT_EQ(reverb::data[128], reverb::data[0]);
}

TEST(SineTable, EntriesAreTheTruncatedSine) {
    using table = dsp::sine_table<int, 4096, 65535>;
    const table t;
    (void)t;
    for (int i = 0; i <= 4096; ++i) {
        const double exact = 65535 * std::sin(2 * std::numbers::pi * i / 4096);
        // Entry 1 is 100.53 before truncation and is stored as 100, so the error can come close to
        // a whole unit.
        EXPECT_LE(std::fabs(table::data[i] - exact), 1.0) << i;
        EXPECT_LE(std::abs(table::data[i]), 65535) << i;
        // Truncation toward zero never rounds away from it.
        EXPECT_LE(std::fabs(static_cast<double>(table::data[i])), std::fabs(exact) + 1e-9) << i;
    }
}

TEST(SineTable, NeighboursDifferByAtMost101) {
    // The chorus LFO's vector pass multiplies the difference of neighbouring
    // entries as a 16-bit value; 65535 * 2 pi / 4096 is about 100.5.
    using table = dsp::sine_table<int, 4096, 65535>;
    const table t;
    (void)t;
    int widest = 0;
    for (int i = 0; i < 4096; ++i) {
        widest = std::max(widest, std::abs(table::data[i + 1] - table::data[i]));
    }
    // Truncation makes the steps near zero uneven: entries 0, 1 and 2 are 0, 100 and 201, and the
    // second step is the 101.
    EXPECT_EQ(widest, 101);
}

TEST(SineTable, LaterConstructionsLeaveTheArrayAlone) {
    using table = dsp::sine_table<int, 4096, 65535>;
    const table first;
    (void)first;
    const int saved = table::data[7];
    // A marker value: had the second construction filled the array again, it would be gone. The
    // saved entry is put back afterwards because other tests read the same array.
    table::data[7] = 12345;
    const table second;
    (void)second;
    EXPECT_EQ(table::data[7], 12345);
    table::data[7] = saved;
}

}  // namespace
