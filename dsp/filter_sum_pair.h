#pragma once

#include "dsp/biquad_d2.h"
#include "dsp/filter_sum.h"

#include <cfloat>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dsp {

// Runs two channels' band-pass pairs (filter_sum of two direct-form-II
// sections each) over n samples: out_a[i] = a.process(in_a[i]) and
// out_b[i] = b.process(in_b[i]), rounded to float. With SSE2 the two
// channels are the two lanes of one double vector: every lane performs the
// scalar section's operations in the same order (the same sanitising, the
// same products and sums), so the results are identical, but the two
// channels' dependency chains run side by side.
inline void process_filter_sum_pair(filter_sum<biquad_d2, biquad_d2>& a,
                                    filter_sum<biquad_d2, biquad_d2>& b, const float* in_a,
                                    const float* in_b, float* out_a, float* out_b, int n) noexcept {
#if defined(__SSE2__)
    // Lanes: low = channel a, high = channel b.
    const auto pair = [](double low, double high) { return _mm_set_pd(high, low); };
    const __m128d a0_1 = pair(a.f1.a0, b.f1.a0), a1_1 = pair(a.f1.a1, b.f1.a1);
    const __m128d a2_1 = pair(a.f1.a2, b.f1.a2), b1_1 = pair(a.f1.b1, b.f1.b1);
    const __m128d b2_1 = pair(a.f1.b2, b.f1.b2);
    const __m128d a0_2 = pair(a.f2.a0, b.f2.a0), a1_2 = pair(a.f2.a1, b.f2.a1);
    const __m128d a2_2 = pair(a.f2.a2, b.f2.a2), b1_2 = pair(a.f2.b1, b.f2.b1);
    const __m128d b2_2 = pair(a.f2.b2, b.f2.b2);
    __m128d w1_1 = pair(a.f1.w1, b.f1.w1), w2_1 = pair(a.f1.w2, b.f1.w2);
    __m128d w1_2 = pair(a.f2.w1, b.f2.w1), w2_2 = pair(a.f2.w2, b.f2.w2);

    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d smallest_normal = _mm_set1_pd(DBL_MIN);
    const __m128d largest = _mm_set1_pd(DBL_MAX);
    const __m128d tiny = _mm_set1_pd(small_value<double>());
    // sanitize: |v| < 2^-24 becomes 0; NaN compares "not less" and stays.
    const auto flush = [&](__m128d v) { return _mm_and_pd(v, _mm_cmpnlt_pd(_mm_and_pd(v, magnitude), tiny)); };
    const auto section = [&](__m128d in, __m128d& w1, __m128d& w2, __m128d a0, __m128d a1, __m128d a2,
                             __m128d b1, __m128d b2) {
        w1 = flush(w1);
        w2 = flush(w2);
        const __m128d tmp = _mm_sub_pd(_mm_sub_pd(in, _mm_mul_pd(w1, b1)), _mm_mul_pd(w2, b2));
        const __m128d out = _mm_add_pd(_mm_add_pd(_mm_mul_pd(tmp, a0), _mm_mul_pd(w1, a1)), _mm_mul_pd(w2, a2));
        w2 = w1;
        w1 = tmp;
        return out;
    };
    for (int i = 0; i < n; ++i) {
        __m128d in = _mm_cvtps_pd(_mm_setr_ps(in_a[i], in_b[i], 0.f, 0.f));
        // sanitize_denormal: only normal numbers pass (zero, subnormal,
        // infinite and NaN become 0), then the small-value flush.
        const __m128d size = _mm_and_pd(in, magnitude);
        in = _mm_and_pd(in, _mm_and_pd(_mm_cmpge_pd(size, smallest_normal), _mm_cmple_pd(size, largest)));
        in = flush(in);
        const __m128d y = _mm_add_pd(section(in, w1_1, w2_1, a0_1, a1_1, a2_1, b1_1, b2_1),
                                     section(in, w1_2, w2_2, a0_2, a1_2, a2_2, b1_2, b2_2));
        const __m128 out = _mm_cvtpd_ps(y);
        out_a[i] = _mm_cvtss_f32(out);
        out_b[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    _mm_storel_pd(&a.f1.w1, w1_1);
    _mm_storeh_pd(&b.f1.w1, w1_1);
    _mm_storel_pd(&a.f1.w2, w2_1);
    _mm_storeh_pd(&b.f1.w2, w2_1);
    _mm_storel_pd(&a.f2.w1, w1_2);
    _mm_storeh_pd(&b.f2.w1, w1_2);
    _mm_storel_pd(&a.f2.w2, w2_2);
    _mm_storeh_pd(&b.f2.w2, w2_2);
#else
    for (int i = 0; i < n; ++i) {
        out_a[i] = static_cast<float>(a.process(in_a[i]));
        out_b[i] = static_cast<float>(b.process(in_b[i]));
    }
#endif
}

}  // namespace dsp
