#pragma once

#include "dsp/biquad_coeffs.h"
#include "dsp/sanitize.h"

namespace dsp {

// Direct form I section: keeps two inputs and two outputs. It does not
// sanitise by itself; owners call sanitize() once per block. No lock and
// no allocation: one thread at a time, the render thread while it renders.
class biquad_d1 : public biquad_coeffs {
public:
    double x1 = 0.0, x2 = 0.0;  // previous and second previous input
    double y1 = 0.0, y2 = 0.0;  // previous and second previous output

    double process(double in) noexcept {
        const double out = in * a0 + x1 * a1 + x2 * a2 - y1 * b1 - y2 * b2;
        x2 = x1;
        y2 = y1;
        x1 = in;
        y1 = out;
        return out;
    }

    // One step with zero input that leaves the input history alone: lets an
    // owner run out a tail cheaply.
    double process_zeroin() noexcept {
        const double out = -y1 * b1 - y2 * b2;
        y2 = y1;
        y1 = out;
        return out;
    }

    // True when the output history is exactly zero.
    bool empty() const noexcept { return y1 == 0.0 && y2 == 0.0; }

    void reset() noexcept { x1 = y1 = x2 = y2 = 0.0; }

    void sanitize() noexcept {
        dsp::sanitize(x1);
        dsp::sanitize(y1);
        dsp::sanitize(x2);
        dsp::sanitize(y2);
    }
};

}  // namespace dsp
