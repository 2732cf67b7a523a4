#pragma once

#include <cmath>

namespace dsp {

// static_cast<float>(std::sin(x)), bit for bit, at a fraction of its cost.
//
// A short double-precision sine (the argument reduced by pi/2 in two parts,
// then fdlibm's minimax polynomials for sine and cosine on -pi/4..pi/4)
// lands within a few double ulps of the library's, which itself lies
// within one ulp of the true sine. A float is 2^29 double ulps wide, so
// both round to the same float unless they straddle a rounding boundary;
// whenever the interval of everything within `margin` of the fast value
// does not round to a single float, the library decides. That happens for
// a few arguments in ten million (and for 0), and for every |x| above 8,
// where the reduction would no longer be exact. Every float phase of the
// LFOs' 0..360 degrees, and of -360..0, was checked against the library.
inline float float_sin(double x) noexcept {
    if (!(std::fabs(x) <= 8.0)) {
        return static_cast<float>(std::sin(x));
    }
    constexpr double two_over_pi = 6.36619772367581382433e-01;
    constexpr double pio2_hi = 1.57079632673412561417e+00;  // the first 33 bits of pi / 2
    constexpr double pio2_lo = 6.07710050650619224932e-11;  // pi / 2 - pio2_hi
    // Round to nearest through the 2^52 + 2^51 trick (the sum's last bit is
    // the units), without a call.
    constexpr double round_shift = 0x1.8p52;
    const double k = (x * two_over_pi + round_shift) - round_shift;
    // k * pio2_hi is exact (k has at most 3 bits) and so is the difference
    // (the two are within a factor of 2 of each other).
    const double r = (x - k * pio2_hi) - k * pio2_lo;
    const double z = r * r;
    const int quadrant = static_cast<int>(k) & 3;
    constexpr double S1 = -1.66666666666666324348e-01;
    constexpr double S2 = 8.33333333332248946124e-03;
    constexpr double S3 = -1.98412698298579493134e-04;
    constexpr double S4 = 2.75573137070700676789e-06;
    constexpr double S5 = -2.50507602534068634195e-08;
    constexpr double S6 = 1.58969099521155010221e-10;
    constexpr double C1 = 4.16666666666666019037e-02;
    constexpr double C2 = -1.38888888888741095749e-03;
    constexpr double C3 = 2.48015872894767294178e-05;
    constexpr double C4 = -2.75573143513906633035e-07;
    constexpr double C5 = 2.08757232129817482790e-09;
    constexpr double C6 = -1.13596475577881948265e-11;
    // Both polynomials, then a choice: the quadrant changes too often for a
    // branch to predict.
    const double sine = r + r * z * (S1 + z * (S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)))));
    const double cosine = 1.0 - 0.5 * z + z * z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    double s = quadrant % 2 == 0 ? sine : cosine;
    if (quadrant >= 2) {
        s = -s;
    }
    const double margin = std::fabs(s) * 0x1p-46 + 0x1p-80;
    const float f = static_cast<float>(s);
    if (static_cast<float>(s - margin) == f && static_cast<float>(s + margin) == f) {
        return f;
    }
    return static_cast<float>(std::sin(x));
}

}  // namespace dsp
