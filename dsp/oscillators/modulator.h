#pragma once

#include "dsp/oscillators/noise_oscillator.h"

#include <atomic>
#include <cstdint>

namespace dsp {

// A wave-table oscillator and LFO: sample rate, frequency, gain, shape, mode
// and a phase in units of 2^-24 cycle, reading a pair of single-cycle tables.
// The first instance builds the static tables all instances share: the
// frequencies of the 128 MIDI notes and their ratios to middle C, eleven
// generated 4096-point curves, and 66 stored single-cycle waveforms (a sine
// and 65 selectable shapes). The tables are built once per process, whichever
// thread constructs first, and never change afterwards, so readers on any
// thread (getValueFrequencyScaled on the render thread) see them complete.
//
// The object is configured and queried; it renders no samples.
class Modulator {
public:
    static constexpr int table_length = 4096;
    static constexpr int stored_count = 65;  // selectors 0..64

    // Live instances (init counts up, the destructor down).
    static inline std::atomic<std::uint64_t> count{0};

    static inline float freqTable[128] = {};    // Hz of MIDI note n, 8.1758..12543.85
    static inline float freqFactors[128] = {};  // freqTable[n] / freqTable[60]
    static inline float waveSine[table_length] = {};           // 0..1, from 0.5
    static inline float waveSaw[table_length] = {};            // 1 down toward 0
    static inline float waveSineSquar[table_length] = {};      // squared-off sine, 0..1
    static inline float waveSineQuad[table_length] = {};       // (sin^3 + 1) / 2
    static inline float waveRampLinUp[table_length] = {};
    static inline float waveRampLinDown[table_length] = {};
    static inline float waveRampExponUp[table_length] = {};    // (i / 4096)^3
    static inline float waveRampExponDown[table_length] = {};
    static inline float maxFrequency = 22050.f;                // 14080 once built
    static inline float wave100[table_length] = {};            // 13.75 Hz up ten octaves
    static inline float waveRampLogUp[table_length] = {};      // wave100 / maxFrequency * i / 4096
    static inline float waveRampLogDown[table_length] = {};

    // The stored single-cycle waveforms, peak about 1 and mean about 0.
    // table_sine starts near 0 and reaches 1 at a quarter cycle; the
    // selectable shapes are stored_tables[0..64]: triangle, saw, square, then
    // further shapes (table_03 .. table_64).
    static inline float table_sine[table_length] = {};
    static inline float stored_tables[stored_count][table_length] = {};
    static inline float (&table_tri)[table_length] = stored_tables[0];
    static inline float (&table_saw)[table_length] = stored_tables[1];
    static inline float (&table_sqr)[table_length] = stored_tables[2];

    NoiseOscillator noise;
    int mode = 9;
    float samplerate = 48000.f;
    float frequency = 1.f;        // Hz, 0 .. samplerate - 1
    float gain = 1.f;             // -1..1
    float shape = 1.f;            // 0..1
    float phase_step_scale = 0.f; // 2^24 / samplerate
    int table_shift = 0;          // 24 - log2(table length)
    std::int64_t phase = 0;       // 2^-24 cycle
    int num_cycles = 0;
    float* table_a = nullptr;
    float* table_b = nullptr;

    // 48000 Hz, then init(): mode 1, 1 Hz, gain 0.5, phase 0, generated sine.
    Modulator() noexcept;
    ~Modulator();

    Modulator(const Modulator&) = delete;
    Modulator& operator=(const Modulator&) = delete;

    // Counts the instance, builds the static tables on first use, and resets
    // mode, phase, frequency, gain and tables.
    void init() noexcept;

    // Nothing for 0.
    void setSamplerate(float sr) noexcept;
    void setMode(int m) noexcept { mode = m; }
    int getMode() const noexcept { return mode; }

    // Phase in cycles; negative values give 0.
    void setPhase(float p) noexcept;
    float getPhase() const noexcept;

    // Hz, limited to 0 .. samplerate - 1.
    void setFrequency(float f) noexcept;
    float getFrequency() const noexcept { return frequency; }

    void setGain(float g) noexcept;  // limited to -1..1
    float getGain() const noexcept { return gain; }
    void setShape(float s) noexcept;  // limited to 0..1
    float getShape() const noexcept { return shape; }

    void setNumCycles(int n) noexcept { num_cycles = n; }
    int getNumCycles() const noexcept { return num_cycles; }

    void retrigger() noexcept { setPhase(0); }

    // length is a power of two from 1 to 2^24; another length changes nothing.
    void setTables(float* a, float* b, int length) noexcept;

    // Selector 0..64: table_sine with a stored shape; anything else: the
    // generated sine for both.
    void setTable(int n) noexcept;

    // Maps a control value in -1..1 onto the logarithmic frequency curve
    // times the position: slow at first, steep toward 1. Beyond +-1 it is
    // +-1; NaN gives 0. Reads only built tables: real-time safe.
    static float getValueFrequencyScaled(float x) noexcept;

private:
    static void buildTables() noexcept;
};

}  // namespace dsp
