#pragma once

#include "dsp/oscillators/modulator.h"
#include "unit/interpolator2.h"

namespace zov {

// A four-pole state-variable filter as the band splitter uses it: a
// normalised cutoff (0..1, mapped onto the table oscillator's logarithmic
// frequency curve) and a resonance (0..1) turn into the coefficients
// `cutoff`, `booster`, `cf` and `cq`. Only this parameter handling runs in
// the product; the splitter never feeds a filter audio.
//
// Configured on the thread that owns the kernel; never on the render thread.
class SVFilter4Pole1 {
public:
    // Cutoff 0.5, resonance 0, 48000 Hz, coefficients computed once.
    SVFilter4Pole1() noexcept;
    SVFilter4Pole1(const SVFilter4Pole1&) = delete;
    SVFilter4Pole1& operator=(const SVFilter4Pole1&) = delete;

    // Clears the coefficients and the pole state, then reset().
    void init() noexcept;
    // Clears the pole state, puts cutoff back to 0.5 and resonance to 0, and
    // recomputes the coefficients.
    void reset() noexcept;
    // Hz; only stored, the coefficients do not depend on it.
    void setSamplerate(float rate) noexcept { fSamplerate = rate; }
    // Normalised cutoff, not range-checked here (processParameters keeps the
    // coefficient within 0.0012..1).
    void setCutoff(float value) noexcept;
    // Turns fCutoff and fResonance into the coefficients; does nothing when
    // they give the coefficients already in use.
    void processParameters() noexcept;

    float fPoles = 3.0f;
    float fMode = 0.0f;
    float fSamplerate = 48000.0f;  // Hz
    float fCutoff = 0.5f;          // requested, 0..1
    float fResonance = 0.0f;       // requested, 0..1
    float cutoff = 0.5f;           // in use, 0.0012..1
    float resonance = 0.0f;        // in use, 0..1
    float booster = 0.0f;
    float cf = 0.0f;
    float cq = 0.0f;
    float b1 = 0.0f, r1 = 0.0f, b2 = 0.0f, r2 = 0.0f, b3 = 0.0f, r3 = 0.0f, b4 = 0.0f, r4 = 0.0f;
    Interpolator2 interpolator;
    dsp::Modulator modulator;

private:
    void clearState() noexcept;
};

}  // namespace zov
