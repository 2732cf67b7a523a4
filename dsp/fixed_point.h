#pragma once

#include "dsp/primitives.h"

#include <cassert>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace dsp {

// An unsigned fixed-point number: `value` holds the number times 2^FracBits.
// Used as an LFO phase accumulator: with 20 fraction bits the integer part
// indexes a 4096-entry table, one table cycle is exactly 2^32 raw, and the
// phase wraps to the start of the cycle by unsigned overflow. All arithmetic
// on the raw value is modulo 2^32.
template <class T, int FracBits>
class fixed_point {
    static_assert(std::is_unsigned_v<T>, "phases wrap by unsigned overflow");
    static_assert(FracBits > 0 && FracBits < std::numeric_limits<T>::digits);

public:
    T value = 0;

    constexpr fixed_point() noexcept = default;
    constexpr explicit fixed_point(double v) noexcept : value(from_double(v)) {}

    constexpr fixed_point& operator=(double v) noexcept {
        value = from_double(v);
        return *this;
    }

    // 1.0 in raw units: 1048576 for 20 fraction bits, 33554432 for 25.
    static constexpr T one() noexcept { return T(1) << FracBits; }

    constexpr T get() const noexcept { return value; }
    constexpr void set(T v) noexcept { value = v; }

    // The integer part: 0..4095 for 20 fraction bits in a 32-bit value.
    constexpr T ipart() const noexcept { return value >> FracBits; }

    // The top UseBits bits of the fraction, 0 .. 2^UseBits - 1.
    template <int UseBits>
    constexpr T fpart() const noexcept {
        static_assert(UseBits > 0 && UseBits <= FracBits);
        return (value & (one() - 1)) >> (FracBits - UseBits);
    }

    // a + (b - a) * f / 2^UseBits with f = fpart<UseBits>(), in 32-bit signed
    // arithmetic with wrap-around, shifted down arithmetically. With table
    // values within +-65536 nothing wraps.
    template <class U, int UseBits, class MulU>
    constexpr U lerp_by_fract_int(U a, U b) const noexcept {
        static_assert(std::is_same_v<U, int> && std::is_same_v<MulU, int>,
                      "the tables interpolate 32-bit ints");
        const auto f = static_cast<std::uint32_t>(fpart<UseBits>());
        assert(f <= (1u << UseBits));
        const auto diff = static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a);
        const auto product = static_cast<std::int32_t>(diff * f);
        const auto step = static_cast<std::uint32_t>(shr(product, UseBits));
        return static_cast<int>(static_cast<std::uint32_t>(a) + step);
    }

    // The raw value of another fixed point with the same fraction bits.
    static constexpr T rebase(const fixed_point& other) noexcept { return other.value; }

    constexpr fixed_point& operator+=(const fixed_point& other) noexcept {
        value = static_cast<T>(value + other.value);
        return *this;
    }

    constexpr fixed_point operator+(const fixed_point& other) const noexcept {
        fixed_point sum;
        sum.value = static_cast<T>(value + other.value);
        return sum;
    }

    // value * n, wrapping at the width of T (a step of 1024.0 times 4 is 0).
    constexpr fixed_point operator*(int n) const noexcept {
        fixed_point product;
        product.value = static_cast<T>(value * static_cast<T>(n));
        return product;
    }

    friend constexpr bool operator==(const fixed_point&, const fixed_point&) = default;

private:
    // v * one() in double, truncated toward zero; a negative product or NaN
    // gives 0 and a product beyond the range saturates instead of wrapping.
    static constexpr T from_double(double v) noexcept {
        const double product = v * static_cast<double>(one());
        if (!(product > 0.0)) {
            return 0;
        }
        constexpr double limit = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
        if (product >= limit) {
            return std::numeric_limits<T>::max();
        }
        return static_cast<T>(product);
    }
};

}  // namespace dsp
