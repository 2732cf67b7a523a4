#pragma once

#include <cmath>
#include <complex>

namespace dsp {

// A first-order recursive section,
//   H(z) = (a0 + a1 z^-1) / (1 + b1 z^-1),
// tuned here as a first-order all-pass. It runs on its own state (process)
// or as the coefficient holder of a chain whose per-stage state lives with
// the caller (process_ap), so one tuning serves any number of stages.
// Coefficients are in Coeff, samples in T; until a tuning runs, all are 0
// and the section outputs silence. No lock and no allocation: one thread at
// a time, the render thread while it renders.
template <class T = float, class Coeff = float>
class onepole {
public:
    T x1 = 0;      // previous input
    T y1 = 0;      // previous output
    Coeff a0 = 0;  // current input
    Coeff a1 = 0;  // previous input
    Coeff b1 = 0;  // previous output, subtracted

    // First-order all-pass for the normalised angle w (radians): unity
    // magnitude everywhere, the phase passing -90 degrees at tan(w) = 1.
    void set_ap_w(Coeff w) noexcept {
        const Coeff x = std::tan(w);
        const Coeff q = 1 / (1 + x);
        a0 = b1 = (x - 1) * q;
        a1 = 1;
    }

    T process(T in) noexcept {
        const T out = in * a0 + x1 * a1 - y1 * b1;
        x1 = in;
        y1 = out;
        return out;
    }

    // One all-pass sample on the caller's state pair (a1 = 1, b1 = a0).
    T process_ap(T in, T& x1_state, T& y1_state) const noexcept {
        const T out = (in - y1_state) * a0 + x1_state;
        x1_state = in;
        y1_state = out;
        return out;
    }

    void reset() noexcept {
        x1 = 0;
        y1 = 0;
    }

    // H at z, where z stands for z^-1: pass e^(-jw) for the response at
    // angle w.
    std::complex<double> h_z(const std::complex<double>& z) const noexcept {
        return (static_cast<double>(a0) + static_cast<double>(a1) * z) /
               (1.0 + static_cast<double>(b1) * z);
    }
};

}  // namespace dsp
