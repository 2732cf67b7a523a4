#pragma once

namespace dsp {

// The vector instruction sets the engines' passes can use, from the x86-64
// baseline up. Every level of a pass renders the same bits.
enum class simd_level : unsigned char { scalar, sse2, avx2, avx512 };

// The widest level this processor offers (asked once, then kept).
simd_level best_simd_level() noexcept;
bool simd_level_supported(simd_level level) noexcept;
const char* simd_level_name(simd_level level) noexcept;

}  // namespace dsp
