#pragma once

#include <cstdint>

namespace dsp {

// A noise source configured with a seed and a frequency given as a fraction
// of the sample rate. Embedded in every Modulator; nothing renders from it.
class NoiseOscillator {
public:
    std::uint32_t seed = 33333;
    float frequency = 1.f;    // fraction of the sample rate, 0..1
    float samplerate = 0.f;   // Hz
    float rate = 0.f;         // frequency * samplerate

    NoiseOscillator() noexcept;

    // Clears the generator state.
    void init() noexcept;

    // rate follows; here it is limited to 1..sr.
    void setSamplerate(float sr) noexcept;

    // Limited to 0..1; rate follows, without a lower limit.
    void setFrequency(float f) noexcept;

private:
    std::uint32_t state_ = 0;
};

}  // namespace dsp
