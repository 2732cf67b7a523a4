/*
 * Finds the processor's widest vector level and answers support queries by comparing with it.
 */
#include "dsp/simd_level.h"

namespace dsp {

simd_level best_simd_level() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    static const simd_level best = [] {
        __builtin_cpu_init();
        // Widest first, since the first hit is returned: a processor with both avx512f and avx2
        // reports avx512.
        if (__builtin_cpu_supports("avx512f")) {
            return simd_level::avx512;
        }
        if (__builtin_cpu_supports("avx2")) {
            return simd_level::avx2;
        }
        return simd_level::sse2;
    }();
    return best;
#else
    return simd_level::scalar;
#endif
}

bool simd_level_supported(simd_level level) noexcept {
    // Relies on simd_level being declared narrowest to widest: with avx2 (2) as best, sse2 (1)
    // passes and avx512 (3) fails.
    return static_cast<unsigned char>(level) <= static_cast<unsigned char>(best_simd_level());
}

const char* simd_level_name(simd_level level) noexcept {
    switch (level) {
        case simd_level::scalar:
            return "scalar";
        case simd_level::sse2:
            return "SSE2";
        case simd_level::avx2:
            return "AVX2";
        case simd_level::avx512:
            return "AVX-512";
    }
    return "?";
}

}  // namespace dsp
