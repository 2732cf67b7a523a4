#pragma once

#include <complex>

namespace dsp {

// The coefficients of a second-order section,
//   H(z) = (a0 + a1 z^-1 + a2 z^-2) / (1 + b1 z^-1 + b2 z^-2),
// with the design formulas of the Audio EQ Cookbook (R. Bristow-Johnson) for
// the setters whose names end in _rbj. All coefficient arithmetic is double.
// Changing coefficients never touches the state of a derived filter, so a
// retuned filter continues from its history without a click.
class biquad_coeffs {
public:
    double a0 = 1.0;  // feed-forward: current input
    double a1 = 0.0;  // previous input
    double a2 = 0.0;  // second previous input
    double b1 = 0.0;  // feedback, already normalised and subtracted
    double b2 = 0.0;

    biquad_coeffs() noexcept { set_null(); }

    // fc in Hz, q the quality factor, sr the sample rate in Hz, gain a linear
    // factor on the feed-forward coefficients.
    void set_lp_rbj(float fc, float q, float sr, float gain = 1.f) noexcept;
    void set_hp_rbj(float fc, float q, float sr, float gain = 1.f) noexcept;
    // Constant 0 dB peak band-pass: the gain at fc is `gain`.
    void set_bp_rbj(double fc, double q, double sr, double gain = 1.0) noexcept;
    void set_br_rbj(double fc, double q, double sr, double gain = 1.0) noexcept;

    // First-order-pair all-pass from a prewarped frequency and pole radius.
    void set_allpass(float freq, float pole_r, float sr) noexcept;

    // Maps an analogue prototype (az0 + az1 s + az2 s^2) / (bz0 + bz1 s + bz2 s^2),
    // s normalised by the prewarped frequency, through the bilinear transform.
    void set_bilinear(double az0, double az1, double az2, double bz0, double bz1,
                      double bz2) noexcept;

    // tan(pi f / sr) with f limited to 0.49 sr.
    static double prewarp(float freq, float sr) noexcept;

    // The frequency to design a low- or high-pass at: one at or above half
    // the rate, where the section's poles leave the unit circle and its
    // output runs away, moves to 0.45 of the rate; every other frequency
    // stays exactly as it is.
    static float stable_freq(float freq, float sr) noexcept;

    // Unity pass-through.
    void set_null() noexcept;

    // Copies the five coefficients; the state of a derived filter is untouched.
    void copy_coeffs(const biquad_coeffs& src) noexcept;

    // Magnitude of the response at freq Hz.
    float freq_gain(float freq, float sr) const noexcept;

    // H at z, where z stands for z^-1: pass e^(-jw) for the response at angle w.
    std::complex<double> h_z(const std::complex<double>& z) const noexcept;
};

}  // namespace dsp
