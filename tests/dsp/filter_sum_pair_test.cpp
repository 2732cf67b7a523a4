#include "dsp/filter_sum_pair.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

using pair_type = dsp::filter_sum<dsp::biquad_d2, dsp::biquad_d2>;

void design(pair_type& f, double low, double high, double q) {
    f.f1.set_bp_rbj(low, q, 48000, 1);
    f.f2.set_bp_rbj(high, q, 48000, 1);
}

// Bitwise equality, so that NaN results compare too.
bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(FilterSumPair, EqualsTwoScalarFiltersBitForBit) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> a = zov::test::makeNoise(3000, 11);
    std::vector<float> b = zov::test::makeNoise(3000, 12);
    // Inputs the sections must sanitise: tiny, subnormal, infinite, NaN.
    const float odd[] = {1e-9f, -1e-9f, std::numeric_limits<float>::denorm_min(), inf, -inf,
                         std::numeric_limits<float>::quiet_NaN(), 5.9604645e-8f, 0.f, -0.f};
    for (std::size_t k = 0; k < std::size(odd); ++k) {
        a[100 + k * 7] = odd[k];
        b[103 + k * 5] = odd[k];
    }
    for (std::size_t i = 2000; i < a.size(); ++i) {
        a[i] = b[i] = 0.f;  // a tail that must flush to exact zero
    }

    pair_type scalar_a, scalar_b, vector_a, vector_b;
    design(scalar_a, 100, 5000, 0.125);
    design(vector_a, 100, 5000, 0.125);
    design(scalar_b, 300, 3000, 2);  // the channels need not match
    design(vector_b, 300, 3000, 2);

    std::vector<float> out_a(a.size()), out_b(b.size());
    for (std::size_t at = 0; at < a.size(); at += 64) {
        const int n = static_cast<int>(std::min<std::size_t>(64, a.size() - at));
        dsp::process_filter_sum_pair(vector_a, vector_b, a.data() + at, b.data() + at,
                                     out_a.data() + at, out_b.data() + at, n);
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_TRUE(same_bits(out_a[i], static_cast<float>(scalar_a.process(a[i])))) << i;
        ASSERT_TRUE(same_bits(out_b[i], static_cast<float>(scalar_b.process(b[i])))) << i;
    }
    EXPECT_EQ(vector_a.f1.w1, scalar_a.f1.w1);
    EXPECT_EQ(vector_b.f2.w2, scalar_b.f2.w2);
    EXPECT_EQ(vector_a.f2.w1, 0.0);
}

}  // namespace
