#pragma once

#include "dsp/reverb.h"

#include <cmath>
#include <memory>

namespace zov::test {

// The reverb core as an owner would set it up: a large room, half feedback
// through 6 kHz damping, the LFO at 0.5 Hz (at 48 kHz).
inline std::unique_ptr<dsp::reverb> makeReverb(double rate = 48000) {
    auto r = std::make_unique<dsp::reverb>();
    r->fb = 0.5f;
    const double x = std::tan(3.14159265358979 * 6000 / rate);
    r->lp_left.a0 = r->lp_left.a1 = r->lp_right.a0 = r->lp_right.a1 = static_cast<float>(x / (1 + x));
    r->lp_left.b1 = r->lp_right.b1 = static_cast<float>((x - 1) / (1 + x));
    r->dphase.set(44739);
    r->update_times();
    return r;
}

}  // namespace zov::test
