#include "dsp/filter_sum_pair.h"

#include <algorithm>
#include <cfloat>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZOV_X86 1
#endif

namespace dsp {

namespace {

void pair_scalar(band_pass_pair& a, band_pass_pair& b, const float* in_a, const float* in_b, float* out_a, float* out_b,
                 int n) noexcept {
    for (int i = 0; i < n; ++i) {
        out_a[i] = static_cast<float>(a.process(in_a[i]));
        out_b[i] = static_cast<float>(b.process(in_b[i]));
    }
}

#if defined(ZOV_X86)

// What a section does to each sample, as the vector passes arrange it:
//  - the input: sanitize_denormal, then sanitize, is one test, since every
//    value at or above 2^-24 is normal: 2^-24 <= |in| <= DBL_MAX keeps it,
//    anything else (NaN too) becomes +0;
//  - the state: sanitize(w1) and sanitize(w2) before the products. w2 is
//    the previous sample's w1 after its flush, so after the first sample it
//    needs none of its own.

// Lanes: low = channel a, high = channel b.
void pair_sse2(band_pass_pair& a, band_pass_pair& b, const float* in_a, const float* in_b, float* out_a, float* out_b,
               int n) noexcept {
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
    const __m128d largest = _mm_set1_pd(DBL_MAX);
    const __m128d tiny = _mm_set1_pd(small_value<double>());
    // sanitize: |v| < 2^-24 becomes +0; NaN compares "not less" and stays.
    const auto flush = [&](__m128d v) { return _mm_and_pd(v, _mm_cmpnlt_pd(_mm_and_pd(v, magnitude), tiny)); };
    const auto section = [&](__m128d in, __m128d& w1, __m128d& w2, __m128d a0, __m128d a1, __m128d a2, __m128d b1,
                             __m128d b2) {
        w1 = flush(w1);
        const __m128d tmp = _mm_sub_pd(_mm_sub_pd(in, _mm_mul_pd(w1, b1)), _mm_mul_pd(w2, b2));
        const __m128d out = _mm_add_pd(_mm_add_pd(_mm_mul_pd(tmp, a0), _mm_mul_pd(w1, a1)), _mm_mul_pd(w2, a2));
        w2 = w1;
        w1 = tmp;
        return out;
    };
    w2_1 = flush(w2_1);
    w2_2 = flush(w2_2);
    for (int i = 0; i < n; ++i) {
        __m128d in = _mm_cvtps_pd(_mm_setr_ps(in_a[i], in_b[i], 0.f, 0.f));
        const __m128d size = _mm_and_pd(in, magnitude);
        in = _mm_and_pd(in, _mm_and_pd(_mm_cmpge_pd(size, tiny), _mm_cmple_pd(size, largest)));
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
}

// The four sections side by side. The flush of the state only changes a
// value below 2^-24 (other than +0), so where no state value of a run is
// below that, leaving it out changes nothing, and the chain from one
// sample to the next is one product and two differences. A run of up to 64
// samples that meets a small value is rendered again, from the state it
// started with, by the SSE2 pass.
__attribute__((target("avx2"))) void pair_avx2(band_pass_pair& a, band_pass_pair& b, const float* in_a,
                                               const float* in_b, float* out_a, float* out_b, int n) noexcept {
    // Lanes: a.f1, b.f1, a.f2, b.f2.
    const __m256d a0 = _mm256_setr_pd(a.f1.a0, b.f1.a0, a.f2.a0, b.f2.a0);
    const __m256d a1 = _mm256_setr_pd(a.f1.a1, b.f1.a1, a.f2.a1, b.f2.a1);
    const __m256d a2 = _mm256_setr_pd(a.f1.a2, b.f1.a2, a.f2.a2, b.f2.a2);
    const __m256d b1 = _mm256_setr_pd(a.f1.b1, b.f1.b1, a.f2.b1, b.f2.b1);
    const __m256d b2 = _mm256_setr_pd(a.f1.b2, b.f1.b2, a.f2.b2, b.f2.b2);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d magnitude_2 = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d largest_2 = _mm_set1_pd(DBL_MAX);
    const __m128d tiny_2 = _mm_set1_pd(small_value<double>());
    const __m256d tiny = _mm256_set1_pd(small_value<double>());
    constexpr int run = 64;
    for (int done = 0; done < n; done += run) {
        const int m = std::min(run, n - done);
        const float* const x_a = in_a + done;
        const float* const x_b = in_b + done;
        float* const y_a = out_a + done;
        float* const y_b = out_b + done;
        __m256d w1 = _mm256_setr_pd(a.f1.w1, b.f1.w1, a.f2.w1, b.f2.w1);
        __m256d w2 = _mm256_setr_pd(a.f1.w2, b.f1.w2, a.f2.w2, b.f2.w2);
        // The smallest magnitude met, NaN left out: min_pd hands back its
        // second operand when either is NaN.
        __m256d smallest = _mm256_set1_pd(DBL_MAX);
        smallest = _mm256_min_pd(_mm256_and_pd(w1, magnitude), smallest);
        smallest = _mm256_min_pd(_mm256_and_pd(w2, magnitude), smallest);
        // Silence, or a tail ringing out: the state is small already.
        if (_mm256_movemask_pd(_mm256_cmp_pd(smallest, tiny, _CMP_LT_OQ)) != 0) {
            pair_sse2(a, b, x_a, x_b, y_a, y_b, m);
            continue;
        }
        for (int i = 0; i < m; ++i) {
            __m128d in = _mm_cvtps_pd(_mm_setr_ps(x_a[i], x_b[i], 0.f, 0.f));
            const __m128d size = _mm_and_pd(in, magnitude_2);
            in = _mm_and_pd(in, _mm_and_pd(_mm_cmpge_pd(size, tiny_2), _mm_cmple_pd(size, largest_2)));
            const __m256d in_4 = _mm256_set_m128d(in, in);
            const __m256d tmp = _mm256_sub_pd(_mm256_sub_pd(in_4, _mm256_mul_pd(w1, b1)), _mm256_mul_pd(w2, b2));
            const __m256d out =
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(tmp, a0), _mm256_mul_pd(w1, a1)), _mm256_mul_pd(w2, a2));
            smallest = _mm256_min_pd(_mm256_and_pd(tmp, magnitude), smallest);
            w2 = w1;
            w1 = tmp;
            const __m128 y = _mm_cvtpd_ps(_mm_add_pd(_mm256_castpd256_pd128(out), _mm256_extractf128_pd(out, 1)));
            y_a[i] = _mm_cvtss_f32(y);
            y_b[i] = _mm_cvtss_f32(_mm_movehdup_ps(y));
        }
        if (_mm256_movemask_pd(_mm256_cmp_pd(smallest, tiny, _CMP_LT_OQ)) != 0) {
            pair_sse2(a, b, x_a, x_b, y_a, y_b, m);
            continue;
        }
        alignas(32) double state[4];
        _mm256_store_pd(state, w1);
        a.f1.w1 = state[0];
        b.f1.w1 = state[1];
        a.f2.w1 = state[2];
        b.f2.w1 = state[3];
        _mm256_store_pd(state, w2);
        a.f1.w2 = state[0];
        b.f1.w2 = state[1];
        a.f2.w2 = state[2];
        b.f2.w2 = state[3];
    }
}

#endif

}  // namespace

filter_sum_pair_pass filter_sum_pair_pass_for(simd_level level) noexcept {
#if defined(ZOV_X86)
    if (simd_level_supported(level)) {
        switch (level) {
            case simd_level::sse2:
                return &pair_sse2;
            case simd_level::avx2:
            case simd_level::avx512:
                return &pair_avx2;
            case simd_level::scalar:
                break;
        }
    }
#else
    (void)level;
#endif
    return &pair_scalar;
}

}  // namespace dsp
