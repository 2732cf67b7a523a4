#pragma once

#include "dsp/inertia.h"
#include "dsp/linear_ramp.h"

namespace dsp {

// A level that glides to each new value over 64 samples (1.3 ms at 48 kHz:
// long enough to hide the step, short enough to feel immediate). Starts at 0.
class gain_smoothing : public inertia<linear_ramp> {
public:
    gain_smoothing() noexcept : inertia<linear_ramp>(linear_ramp(64), 0.f) {}
};

}  // namespace dsp
