/*
 * Turns frequency, Q and gain settings into the five normalised coefficients of a second-order
 * section, and evaluates the response they give. The four cookbook setters take their shared terms
 * from rbj, so their poles agree for equal settings and only the feed-forward part differs. The
 * all-pass instead goes through prewarp and set_bilinear.
 */
#include "dsp/biquad_coeffs.h"

#include <cmath>
#include <numbers>

namespace dsp {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;  // 6.283185307179586

// What the four cookbook designs share.
struct rbj_terms {
    double cs;
    double alpha;
    double inv;
};

// Between 0 and half the rate the sine is positive, so alpha is too for a positive Q, and b2 = (1
// - alpha) / (1 + alpha) stays below 1. At a quarter of the rate with two_q = 2, alpha is 0.5 and
// b2 is 1/3.
rbj_terms rbj(double fc, double sr, double two_q) noexcept {
    const double omega = two_pi * fc / sr;
    const double sn = std::sin(omega);
    const double cs = std::cos(omega);
    const double alpha = sn / two_q;
    return {cs, alpha, 1.0 / (1.0 + alpha)};
}

}  // namespace

void biquad_coeffs::set_lp_rbj(float fc, float q, float sr, float gain) noexcept {
    // The float setters form 2q in float, as their argument type suggests.
    const rbj_terms t = rbj(fc, sr, static_cast<double>(2 * q));
    a0 = gain * t.inv * (1 - t.cs) * 0.5;
    a1 = 2 * a0;
    a2 = a0;
    b1 = -2 * t.cs * t.inv;
    b2 = (1 - t.alpha) * t.inv;
}

void biquad_coeffs::set_hp_rbj(float fc, float q, float sr, float gain) noexcept {
    const rbj_terms t = rbj(fc, sr, static_cast<double>(2 * q));
    a0 = gain * t.inv * (1 + t.cs) / 2;
    a1 = -2 * a0;
    a2 = a0;
    b1 = -2 * t.cs * t.inv;
    b2 = (1 - t.alpha) * t.inv;
}

void biquad_coeffs::set_bp_rbj(double fc, double q, double sr, double gain) noexcept {
    const rbj_terms t = rbj(fc, sr, 2 * q);
    a0 = gain * t.inv * t.alpha;
    a1 = 0;
    // Opposite outer terms and no middle one put zeros at 0 Hz and at half the rate.
    a2 = -gain * t.inv * t.alpha;
    b1 = -2 * t.cs * t.inv;
    b2 = (1 - t.alpha) * t.inv;
}

void biquad_coeffs::set_br_rbj(double fc, double q, double sr, double gain) noexcept {
    const rbj_terms t = rbj(fc, sr, 2 * q);
    a0 = gain * t.inv;
    a1 = -gain * t.inv * 2 * t.cs;
    a2 = gain * t.inv;
    b1 = -2 * t.cs * t.inv;
    b2 = (1 - t.alpha) * t.inv;
}

void biquad_coeffs::set_allpass(float freq, float pole_r, float sr) noexcept {
    const double a = prewarp(freq, sr);
    const double r = pole_r;
    // The numerator is the denominator with s negated, so both have equal magnitude at every
    // frequency and only the phase changes.
    set_bilinear(a * a + r * r, -2 * a, 1, a * a + r * r, 2 * a, 1);
}

void biquad_coeffs::set_bilinear(double az0, double az1, double az2, double bz0, double bz1,
                                 double bz2) noexcept {
    // Substitutes s = (1 - z^-1) / (1 + z^-1) and scales the denominator's leading term to 1; the
    // three bz values must not sum to zero.
    const double q = 1 / (bz0 + bz1 + bz2);
    a0 = (az0 + az1 + az2) * q;
    a1 = 2 * (az0 - az2) * q;
    a2 = (az0 - az1 + az2) * q;
    b1 = 2 * (bz0 - bz2) * q;
    b2 = (bz0 - bz1 + bz2) * q;
}

double biquad_coeffs::prewarp(float freq, float sr) noexcept {
    // The limit is formed in double and only then rounded to float: the
    // float product 0.49f * sr lands on a different float at many rates.
    const double limit = sr * 0.49;
    const float f = freq > limit ? static_cast<float>(limit) : freq;
    return std::tan(std::numbers::pi * f / sr);
}

float biquad_coeffs::stable_freq(float freq, float sr) noexcept {
    // NaN fails the comparison and also ends up at 0.45 of the rate.
    return freq < 0.5f * sr ? freq : 0.45f * sr;
}

void biquad_coeffs::set_null() noexcept {
    a0 = 1.0;
    a1 = a2 = b1 = b2 = 0.0;
}

void biquad_coeffs::copy_coeffs(const biquad_coeffs& src) noexcept {
    a0 = src.a0;
    a1 = src.a1;
    a2 = src.a2;
    b1 = src.b1;
    b2 = src.b2;
}

float biquad_coeffs::freq_gain(float freq, float sr) const noexcept {
    const auto w = static_cast<float>(freq * (two_pi / sr));
    const std::complex<double> z = 1.0 / std::exp(std::complex<double>(0.0, w));
    return static_cast<float>(std::abs(h_z(z)));
}

std::complex<double> biquad_coeffs::h_z(const std::complex<double>& z) const noexcept {
    return (a0 + a1 * z + a2 * z * z) / (1.0 + b1 * z + b2 * z * z);
}

}  // namespace dsp
