#include "dsp/oscillators/modulator.h"

#include "dsp/primitives.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

namespace dsp {

namespace {

constexpr int N = Modulator::table_length;

// A single-cycle additive waveform: partials 1..partials with amplitude
// h^-slope (odd partials only when odd_only), every partial shifted by
// h * skew of a cycle; normalised to a peak of 1. Sums of sines have mean 0.
void additive(float* table, int partials, double slope, bool odd_only, double skew) {
    double peak = 0.0;
    double wave[N];
    for (int i = 0; i < N; ++i) {
        double sum = 0.0;
        for (int h = 1; h <= partials; ++h) {
            if (odd_only && h % 2 == 0) {
                continue;
            }
            const double angle = 2 * std::numbers::pi * (h * static_cast<double>(i) / N + h * skew);
            sum += std::pow(h, -slope) * std::sin(angle);
        }
        wave[i] = sum;
        peak = std::max(peak, std::fabs(sum));
    }
    for (int i = 0; i < N; ++i) {
        table[i] = static_cast<float>(wave[i] / peak);
    }
}

void buildStoredTables() {
    for (int i = 0; i < N; ++i) {
        const double x = static_cast<double>(i) / N;
        Modulator::table_sine[i] = static_cast<float>(std::sin(2 * std::numbers::pi * x));
        // Triangle from 0 up to 1 at a quarter cycle, down to -1 at three quarters.
        Modulator::table_tri[i] = static_cast<float>(x < 0.25 ? 4 * x : (x < 0.75 ? 2 - 4 * x : 4 * x - 4));
        // Saw through 0 at the start and the middle.
        Modulator::table_saw[i] = static_cast<float>(x < 0.5 ? 2 * x : 2 * x - 2);
        Modulator::table_sqr[i] = x < 0.5 ? 1.f : -1.f;
    }
    // Selectors 3..64: band-limited shapes that run from bright to mellow,
    // with all or only odd partials and a varying partial phase.
    for (int k = 3; k < Modulator::stored_count; ++k) {
        const int j = k - 3;
        const int partials = 2 + (j % 8) * 4;
        const double slope = 0.5 + ((j / 8) % 4) * 0.5;
        const bool odd_only = (j / 32) % 2 == 1;
        const double skew = (j % 3) * 0.125;
        additive(Modulator::stored_tables[k], partials, slope, odd_only, skew);
    }
}

}  // namespace

void Modulator::buildTables() noexcept {
    // MIDI note frequencies from note 0 (8.1758 Hz) by equal-tempered steps,
    // accumulated in double.
    constexpr double semitone = 1.059463094359;
    double f = 6.875 * semitone * semitone * semitone;
    for (int n = 0; n < 128; ++n) {
        freqTable[n] = static_cast<float>(f);
        f *= semitone;
    }
    for (int n = 0; n < 128; ++n) {
        freqFactors[n] = freqTable[n] / freqTable[60];
    }
    for (int i = 0; i < N; ++i) {
        const auto fi = static_cast<float>(i);
        // Single precision on purpose: these are the curves as always built.
        const float s = std::sin(6.2831855f * (0.00024414063f * fi));
        waveSine[i] = (s + 1) * 0.5f;
        waveSaw[i] = 1 - fi / N;
        const float r = std::sqrt(std::sqrt(std::sqrt(std::fabs(s))));  // eighth root
        waveSineSquar[i] = i < N / 2 ? (1 + r) * 0.5f : (1 - r) * 0.5f;
        waveSineQuad[i] = (s * s * s + 1) * 0.5f;
        waveRampLinUp[i] = fi / N;
        waveRampLinDown[i] = 1 - fi / N;
        waveRampExponUp[i] = (fi / N) * (fi / N) * (fi / N);
    }
    for (int i = 0; i < N; ++i) {
        waveRampExponDown[i] = waveRampExponUp[N - 1 - i];
    }
    maxFrequency = 440.f * 32.f;
    for (int i = 0; i < N; ++i) {
        const auto fi = static_cast<float>(i);
        wave100[i] = 440.f * std::pow(2.f, fi / N * 10 - 5);
        waveRampLogUp[i] = wave100[i] / maxFrequency * (fi / N);
    }
    for (int i = 0; i < N; ++i) {
        waveRampLogDown[i] = waveRampLogUp[N - 1 - i];
    }
    buildStoredTables();
}

Modulator::Modulator() noexcept {
    setSamplerate(48000);
    init();
}

Modulator::~Modulator() {
    count.fetch_sub(1, std::memory_order_relaxed);
}

void Modulator::init() noexcept {
    count.fetch_add(1, std::memory_order_relaxed);
    // Built once per process: a later rebuild would race with readers.
    static std::once_flag built;
    std::call_once(built, buildTables);
    table_shift = 12;
    setMode(1);
    setPhase(0);
    setFrequency(1);
    setGain(0.5f);
    retrigger();
    setTable(65);
}

void Modulator::setSamplerate(float sr) noexcept {
    if (sr == 0.f) {
        return;
    }
    samplerate = sr;
    phase_step_scale = 16777216.f / sr;
}

void Modulator::setPhase(float p) noexcept {
    if (!(p >= 0.f)) {
        phase = 0;
        return;
    }
    const float units = 16777216.f * p;
    phase = units >= 9.2233720368547758e18f ? std::numeric_limits<std::int64_t>::max()
                                            : static_cast<std::int64_t>(units);
}

float Modulator::getPhase() const noexcept {
    return static_cast<float>(phase) / 16777216.f;
}

void Modulator::setFrequency(float f) noexcept {
    frequency = f;
    if (f < 0.f) {
        frequency = 0.f;
    } else if (f >= samplerate) {
        frequency = samplerate - 1;
    }
}

void Modulator::setGain(float g) noexcept {
    gain = clip(g, -1.f, 1.f);
}

void Modulator::setShape(float s) noexcept {
    shape = clip(s, 0.f, 1.f);
}

void Modulator::setTables(float* a, float* b, int length) noexcept {
    constexpr int top = 1 << 24;
    if (length < 1 || length > top || (length & (length - 1)) != 0) {
        return;
    }
    table_a = a;
    table_b = b;
    int shift = 0;
    for (int l = length; !(l & top); l <<= 1) {
        ++shift;
    }
    table_shift = shift;
}

void Modulator::setTable(int n) noexcept {
    if (n >= 0 && n < stored_count) {
        setTables(table_sine, stored_tables[n], N);
    } else {
        setTables(waveSine, waveSine, N);
    }
}

float Modulator::getValueFrequencyScaled(float x) noexcept {
    const float magnitude = std::fabs(x);
    float v = 0.f;
    if (magnitude >= 1.f) {
        v = 1.f;
    } else if (magnitude >= 0.f) {  // false for NaN, which reads as 0
        v = waveRampLogUp[static_cast<int>(magnitude * N)];
    }
    return x < 0 ? -v : v;
}

}  // namespace dsp
