#include "dsp/filter_sum_pair.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using dsp::band_pass_pair;
using dsp::simd_level;

void design(band_pass_pair& f, double low, double high, double q) {
    f.f1.set_bp_rbj(low, q, 48000, 1);
    f.f2.set_bp_rbj(high, q, 48000, 1);
}

// Bitwise equality, so that NaN results compare too.
bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(FilterSumPair, EveryLevelEqualsTwoScalarFiltersBitForBit) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> a = zov::test::makeNoise(6000, 11);
    std::vector<float> b = zov::test::makeNoise(6000, 12);
    // Inputs the sections must sanitise: tiny, subnormal, infinite, NaN.
    const float odd[] = {1e-9f, -1e-9f, std::numeric_limits<float>::denorm_min(), inf, -inf,
                         std::numeric_limits<float>::quiet_NaN(), 5.9604645e-8f, 0.f, -0.f};
    for (std::size_t k = 0; k < std::size(odd); ++k) {
        a[100 + k * 7] = odd[k];
        b[103 + k * 5] = odd[k];
    }
    // Tails that ring out into silence, so the state passes below the flush
    // threshold and ends at exact zero; channel b's comes later, so for a
    // while one channel flushes while the other does not.
    std::fill(a.begin() + 2000, a.end(), 0.f);
    std::fill(b.begin() + 3500, b.end(), 0.f);
    for (const simd_level level : {simd_level::scalar, simd_level::sse2, simd_level::avx2, simd_level::avx512}) {
        if (!dsp::simd_level_supported(level)) {
            continue;
        }
        SCOPED_TRACE(dsp::simd_level_name(level));
        band_pass_pair scalar_a, scalar_b, vector_a, vector_b;
        design(scalar_a, 100, 5000, 0.125);
        design(vector_a, 100, 5000, 0.125);
        design(scalar_b, 300, 3000, 2);  // the channels need not match
        design(vector_b, 300, 3000, 2);

        // In runs of uneven length.
        std::vector<float> out_a(a.size());
        std::vector<float> out_b(b.size());
        const dsp::filter_sum_pair_pass pass = dsp::filter_sum_pair_pass_for(level);
        const int runs[] = {64, 1, 200, 63, 65, 7};
        for (std::size_t at = 0, k = 0; at < a.size(); ++k) {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(runs[k % 6]), a.size() - at));
            pass(vector_a, vector_b, a.data() + at, b.data() + at, out_a.data() + at, out_b.data() + at, n);
            at += static_cast<std::size_t>(n);
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_TRUE(same_bits(out_a[i], static_cast<float>(scalar_a.process(a[i])))) << i;
            ASSERT_TRUE(same_bits(out_b[i], static_cast<float>(scalar_b.process(b[i])))) << i;
        }
        EXPECT_EQ(vector_a.f1.w1, scalar_a.f1.w1);
        EXPECT_EQ(vector_b.f2.w2, scalar_b.f2.w2);
        EXPECT_EQ(vector_a.f2.w1, 0.0);
    }
}

}  // namespace
