/*
 * Derives rate from frequency and sample rate, each setter reusing the value the other stored.
 */
#include "dsp/oscillators/noise_oscillator.h"

#include "dsp/primitives.h"

namespace dsp {

NoiseOscillator::NoiseOscillator() noexcept {
    init();
    setSamplerate(44100);
    setFrequency(frequency);
}

void NoiseOscillator::init() noexcept {
    state_ = 0;
}

void NoiseOscillator::setSamplerate(float sr) noexcept {
    samplerate = sr;
    rate = frequency * sr;
    if (rate < 1.f) {
        rate = 1.f;
    } else if (rate > sr) {
        rate = sr;
    }
}

void NoiseOscillator::setFrequency(float f) noexcept {
    frequency = clip(f, 0.f, 1.f);
    // Frequency 0 leaves rate at 0 here, until a later setSamplerate raises it to 1.
    rate = frequency * samplerate;
}

}  // namespace dsp
