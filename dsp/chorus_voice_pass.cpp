#include "dsp/chorus_voice_pass.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZOV_X86 1
#endif

namespace dsp {

#if defined(ZOV_X86)

namespace {

// Each level follows the same steps on its vector width, from sample i on,
// and leaves what is left of the call to the next narrower level:
//  1. the sine entries: one broadcast pair when every lane reads the same
//     table index (the LFO moves slowly), else a gather;
//  2. the interpolated sine, the lane and the delay dv in 32-bit integers;
//  3. the two taps: contiguous loads when every lane has the same whole
//     delay and the run does not cross the line's end, else gathers;
//  4. tap = x0 + (x1 - x0) * fraction, sum += tap (0 + tap for the
//     first voice), in float.
// The 16-lane level takes steps 1 and 3 from windows instead: the lanes'
// table indexes and whole delays stay close together at every rate but the
// fastest (a few entries apart at 2 Hz), so two loads of 16 and a two-vector
// permute pick every lane's values. Gathers (slow, on some processors 16
// loads each) are left for a window that would not fit, and the branch that
// chooses the window is taken on almost every vector, so it predicts well;
// the broadcast and contiguous-load cases above go in and out with the LFO
// and cost mispredictions at any rate that moves the taps.
// The functions carry their instruction set as an attribute, so nothing else
// in the program is compiled for it.

// The last table entry a pass reads: the entry after the largest index a
// 32-bit phase gives (phase >> 20).
constexpr int kTableLast = static_cast<int>(0xFFFFFFFFu >> 20) + 1;

__m128i load_pair(const int* at) noexcept { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); }

// The low 32 bits of each lane's product, shifted right (logically, as
// 64-bit values) by `shift` first: exact for products below 2^32 and, with
// shift 0, the 32-bit wrapped product whatever the signs. SSE2 has no 32-bit
// multiply of its own.
__m128i mul_low32(__m128i a, __m128i b, int shift) noexcept {
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(a, b), shift);
    const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)), shift);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

int pass_sse2(const chorus_voice_pass_args& a, int i) noexcept {
    const __m128i phase_offset = _mm_set1_epi32(static_cast<int>(a.voice_phase));
    const __m128i fraction_mask = _mm_set1_epi32(0x3FFF);
    const __m128i lane_offset = _mm_set1_epi32(65536);
    const __m128i scale = _mm_set1_epi32(static_cast<int>(a.depth_scale));
    const __m128i base = _mm_set1_epi32(a.base);
    const __m128i mdepth = _mm_set1_epi32(a.mdepth);
    const __m128i mds = _mm_set1_epi32(a.mds);
    const __m128i shift = _mm_cvtsi32_si128(a.shift);
    const __m128i ring_mask = _mm_set1_epi32(a.mask);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128 inverse_65536 = _mm_set1_ps(1.f / 65536.f);
    __m128i newest = _mm_add_epi32(_mm_set1_epi32(a.pos + 1 + i), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i four = _mm_set1_epi32(4);
    alignas(16) std::int32_t k[4];
    alignas(16) std::int32_t at[4];
    for (; i + 4 <= a.n; i += 4) {
        const __m128i p = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.phases + i)), phase_offset);
        _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_srli_epi32(p, 20));
        // Each lane's two neighbouring entries in one 64-bit load, then split
        // into the entries and their upper neighbours.
        const __m128 pairs01 = _mm_castsi128_ps(_mm_unpacklo_epi64(load_pair(a.table + k[0]), load_pair(a.table + k[1])));
        const __m128 pairs23 = _mm_castsi128_ps(_mm_unpacklo_epi64(load_pair(a.table + k[2]), load_pair(a.table + k[3])));
        const __m128i lo = _mm_castps_si128(_mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i hi = _mm_castps_si128(_mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i f = _mm_and_si128(_mm_srli_epi32(p, 6), fraction_mask);
        // Neighbouring entries differ by about 100 and f has 14 bits: the
        // product is exact from 16-bit halves.
        const __m128i sine = _mm_add_epi32(lo, _mm_srai_epi32(_mm_madd_epi16(_mm_sub_epi32(hi, lo), f), 14));
        const __m128i lane = mul_low32(_mm_add_epi32(sine, lane_offset), scale, 13);
        const __m128i l = _mm_add_epi32(base, lane);
        const __m128i dv = _mm_add_epi32(mds, _mm_sra_epi32(mul_low32(l, mdepth, 0), shift));
        const __m128i newer = _mm_and_si128(_mm_sub_epi32(newest, _mm_srli_epi32(dv, 16)), ring_mask);
        _mm_store_si128(reinterpret_cast<__m128i*>(at), newer);
        __m128 x0;
        __m128 x1;
        if (at[0] >= 1 && at[0] + 3 <= a.mask && at[3] == at[0] + 3 && at[1] == at[0] + 1 && at[2] == at[0] + 2) {
            x0 = _mm_loadu_ps(a.line + at[0]);
            x1 = _mm_loadu_ps(a.line + at[0] - 1);
        } else {
            x0 = _mm_setr_ps(a.line[at[0]], a.line[at[1]], a.line[at[2]], a.line[at[3]]);
            _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_and_si128(_mm_sub_epi32(newer, one), ring_mask));
            x1 = _mm_setr_ps(a.line[at[0]], a.line[at[1]], a.line[at[2]], a.line[at[3]]);
        }
        const __m128 frac = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(dv, low16)), inverse_65536);
        const __m128 tap = _mm_add_ps(x0, _mm_mul_ps(_mm_sub_ps(x1, x0), frac));
        _mm_storeu_ps(a.sum + i, _mm_add_ps(a.first ? _mm_setzero_ps() : _mm_loadu_ps(a.sum + i), tap));
        newest = _mm_add_epi32(newest, four);
    }
    return i;
}

__attribute__((target("avx2"))) int pass_avx2(const chorus_voice_pass_args& a, int i) noexcept {
    const __m256i phase_offset = _mm256_set1_epi32(static_cast<int>(a.voice_phase));
    const __m256i fraction_mask = _mm256_set1_epi32(0x3FFF);
    const __m256i lane_offset = _mm256_set1_epi32(65536);
    const __m256i scale = _mm256_set1_epi32(static_cast<int>(a.depth_scale));
    const __m256i base = _mm256_set1_epi32(a.base);
    const __m256i mdepth = _mm256_set1_epi32(a.mdepth);
    const __m256i mds = _mm256_set1_epi32(a.mds);
    const __m128i shift = _mm_cvtsi32_si128(a.shift);
    const __m256i ring_mask = _mm256_set1_epi32(a.mask);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256 inverse_65536 = _mm256_set1_ps(1.f / 65536.f);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (; i + 8 <= a.n; i += 8) {
        const __m256i p =
            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.phases + i)), phase_offset);
        const __m256i k = _mm256_srli_epi32(p, 20);
        const int k0 = _mm256_cvtsi256_si32(k);
        __m256i lo;
        __m256i hi;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(k0))) == -1) {
            lo = _mm256_set1_epi32(a.table[k0]);
            hi = _mm256_set1_epi32(a.table[k0 + 1]);
        } else {
            lo = _mm256_i32gather_epi32(a.table, k, 4);
            hi = _mm256_i32gather_epi32(a.table + 1, k, 4);
        }
        const __m256i f = _mm256_and_si256(_mm256_srli_epi32(p, 6), fraction_mask);
        const __m256i sine = _mm256_add_epi32(lo, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(hi, lo), f), 14));
        const __m256i lane = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(sine, lane_offset), scale), 13);
        const __m256i l = _mm256_add_epi32(base, lane);
        const __m256i dv = _mm256_add_epi32(mds, _mm256_sra_epi32(_mm256_mullo_epi32(l, mdepth), shift));
        const __m256i whole = _mm256_srli_epi32(dv, 16);
        const int whole0 = _mm256_cvtsi256_si32(whole);
        const int newer0 = (a.pos + 1 + i - whole0) & a.mask;
        __m256 x0;
        __m256 x1;
        if (newer0 >= 1 && newer0 + 7 <= a.mask &&
            _mm256_movemask_epi8(_mm256_cmpeq_epi32(whole, _mm256_set1_epi32(whole0))) == -1) {
            x0 = _mm256_loadu_ps(a.line + newer0);
            x1 = _mm256_loadu_ps(a.line + newer0 - 1);
        } else {
            const __m256i newest = _mm256_add_epi32(_mm256_set1_epi32(a.pos + 1 + i), lanes);
            const __m256i newer = _mm256_and_si256(_mm256_sub_epi32(newest, whole), ring_mask);
            const __m256i older = _mm256_and_si256(_mm256_sub_epi32(newer, one), ring_mask);
            x0 = _mm256_i32gather_ps(a.line, newer, 4);
            x1 = _mm256_i32gather_ps(a.line, older, 4);
        }
        const __m256 frac = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(dv, low16)), inverse_65536);
        const __m256 tap = _mm256_add_ps(x0, _mm256_mul_ps(_mm256_sub_ps(x1, x0), frac));
        _mm256_storeu_ps(a.sum + i, _mm256_add_ps(a.first ? _mm256_setzero_ps() : _mm256_loadu_ps(a.sum + i), tap));
    }
    return a.n - i >= 4 ? pass_sse2(a, i) : i;
}

// GCC 12 takes the intrinsics' deliberately undefined starting vectors
// for uninitialised values (clang knows no such warning).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) int pass_avx512(const chorus_voice_pass_args& a, int i) noexcept {
    const __m512i phase_offset = _mm512_set1_epi32(static_cast<int>(a.voice_phase));
    const __m512i fraction_mask = _mm512_set1_epi32(0x3FFF);
    const __m512i lane_offset = _mm512_set1_epi32(65536);
    const __m512i scale = _mm512_set1_epi32(static_cast<int>(a.depth_scale));
    const __m512i base = _mm512_set1_epi32(a.base);
    const __m512i mdepth = _mm512_set1_epi32(a.mdepth);
    const __m512i mds = _mm512_set1_epi32(a.mds);
    const __m128i shift = _mm_cvtsi32_si128(a.shift);
    const __m512i ring_mask = _mm512_set1_epi32(a.mask);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512 inverse_65536 = _mm512_set1_ps(1.f / 65536.f);
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i table_reach = _mm512_set1_epi32(30);
    const __m512i fifteen = _mm512_set1_epi32(15);
    for (; i + 16 <= a.n; i += 16) {
        const __m512i p = _mm512_add_epi32(_mm512_loadu_si512(a.phases + i), phase_offset);
        const __m512i k = _mm512_srli_epi32(p, 20);
        const int k0 = _mm_cvtsi128_si32(_mm512_castsi512_si128(k));
        __m512i lo;
        __m512i hi;
        if (_mm512_cmple_epu32_mask(_mm512_sub_epi32(k, _mm512_set1_epi32(k0)), table_reach) == 0xFFFF) {
            const int from = std::min(k0, kTableLast - 31);
            const __m512i t0 = _mm512_loadu_si512(a.table + from);
            const __m512i t1 = _mm512_loadu_si512(a.table + from + 16);
            const __m512i at = _mm512_sub_epi32(k, _mm512_set1_epi32(from));
            lo = _mm512_permutex2var_epi32(t0, at, t1);
            hi = _mm512_permutex2var_epi32(t0, _mm512_add_epi32(at, one), t1);
        } else {
            lo = _mm512_i32gather_epi32(k, a.table, 4);
            hi = _mm512_i32gather_epi32(k, a.table + 1, 4);
        }
        const __m512i f = _mm512_and_si512(_mm512_srli_epi32(p, 6), fraction_mask);
        const __m512i sine = _mm512_add_epi32(lo, _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(hi, lo), f), 14));
        const __m512i lane = _mm512_srli_epi32(_mm512_mullo_epi32(_mm512_add_epi32(sine, lane_offset), scale), 13);
        const __m512i l = _mm512_add_epi32(base, lane);
        const __m512i dv = _mm512_add_epi32(mds, _mm512_sra_epi32(_mm512_mullo_epi32(l, mdepth), shift));
        const __m512i whole = _mm512_srli_epi32(dv, 16);
        const int whole0 = _mm_cvtsi128_si32(_mm512_castsi512_si128(whole));
        // Lane j's older tap is slot from + j + spread, its newer one the
        // slot after: 32 slots from `from` hold them all while every lane's
        // whole delay lies within 7 below or 8 above lane 0's.
        const int from = (a.pos + i - whole0 - 8) & a.mask;
        const __m512i spread = _mm512_sub_epi32(_mm512_set1_epi32(whole0 + 8), whole);
        __m512 x0;
        __m512 x1;
        if (from + 31 <= a.mask && _mm512_cmple_epu32_mask(spread, fifteen) == 0xFFFF) {
            const __m512 w0 = _mm512_loadu_ps(a.line + from);
            const __m512 w1 = _mm512_loadu_ps(a.line + from + 16);
            const __m512i older = _mm512_add_epi32(lanes, spread);
            x0 = _mm512_permutex2var_ps(w0, _mm512_add_epi32(older, one), w1);
            x1 = _mm512_permutex2var_ps(w0, older, w1);
        } else {
            const __m512i newest = _mm512_add_epi32(_mm512_set1_epi32(a.pos + 1 + i), lanes);
            const __m512i newer = _mm512_and_si512(_mm512_sub_epi32(newest, whole), ring_mask);
            const __m512i older = _mm512_and_si512(_mm512_sub_epi32(newer, one), ring_mask);
            x0 = _mm512_i32gather_ps(newer, a.line, 4);
            x1 = _mm512_i32gather_ps(older, a.line, 4);
        }
        const __m512 frac = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(dv, low16)), inverse_65536);
        const __m512 tap = _mm512_add_ps(x0, _mm512_mul_ps(_mm512_sub_ps(x1, x0), frac));
        _mm512_storeu_ps(a.sum + i, _mm512_add_ps(a.first ? _mm512_setzero_ps() : _mm512_loadu_ps(a.sum + i), tap));
    }
    return a.n - i >= 8 ? pass_avx2(a, i) : a.n - i >= 4 ? pass_sse2(a, i) : i;
}
#pragma GCC diagnostic pop

}  // namespace

chorus_voice_pass chorus_voice_pass_for(simd_level level) noexcept {
    if (!simd_level_supported(level)) {
        return nullptr;
    }
    switch (level) {
        case simd_level::sse2:
            return [](const chorus_voice_pass_args& a) noexcept { return pass_sse2(a, 0); };
        case simd_level::avx2:
            return [](const chorus_voice_pass_args& a) noexcept { return pass_avx2(a, 0); };
        case simd_level::avx512:
            return [](const chorus_voice_pass_args& a) noexcept { return pass_avx512(a, 0); };
        case simd_level::scalar:
            break;
    }
    return nullptr;
}

#else

chorus_voice_pass chorus_voice_pass_for(simd_level) noexcept { return nullptr; }

#endif

}  // namespace dsp
