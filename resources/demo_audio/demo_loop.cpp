#include "resources/demo_audio/demo_loop.h"

#include <array>
#include <cmath>

namespace zov::demo {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kBeatSeconds = 0.5;

// Semitones above the root: major, minor, suspended and major seventh chords.
constexpr std::array<std::array<int, 4>, 4> kChords{{{0, 4, 7, 12}, {0, 3, 7, 12}, {0, 5, 7, 12}, {0, 4, 7, 11}}};
// Orders in which the arpeggio walks the chord, one step per eighth note.
constexpr std::array<std::array<int, 8>, 5> kPatterns{{{0, 1, 2, 3, 2, 1, 0, 1},
                                                        {0, 2, 1, 3, 0, 2, 1, 3},
                                                        {3, 2, 1, 0, 1, 2, 3, 2},
                                                        {0, 1, 2, 1, 3, 1, 2, 1},
                                                        {0, 2, 3, 2, 1, 2, 3, 1}}};

double hz(double midiKey) { return 440.0 * std::pow(2.0, (midiKey - 69.0) / 12.0); }

// Adds one note: a few harmonics that fade faster the higher they are, with
// a short attack and a release that ends the note by `end` seconds.
void addNote(platform::audioengine::AudioSamples& out, double start, double end, double key, double gain,
             double decayPerSecond, double pan, int harmonics) {
    const double rate = out.sampleRate;
    const auto first = static_cast<std::int64_t>(start * rate);
    const auto last = std::min(out.frames, static_cast<std::int64_t>(end * rate));
    const double f = hz(key);
    const double left = gain * std::cos(pan * kPi / 2.0);
    const double right = gain * std::sin(pan * kPi / 2.0);
    for (std::int64_t n = first; n < last; ++n) {
        const double t = static_cast<double>(n - first) / rate;
        const double remaining = static_cast<double>(last - n) / rate;
        const double envelope = std::min(1.0, t / 0.004) * std::min(1.0, remaining / 0.02) * std::exp(-decayPerSecond * t);
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h) {
            if (f * h < rate * 0.45) {
                v += std::sin(2.0 * kPi * f * h * t) * std::exp(-0.6 * (h - 1) * (1.0 + t * 4.0)) / h;
            }
        }
        out.channel(0)[n] += static_cast<float>(v * envelope * left);
        out.channel(1)[n] += static_cast<float>(v * envelope * right);
    }
}

}  // namespace

platform::audioengine::AudioSamples makeDemoLoop(int n) {
    platform::audioengine::AudioSamples out;
    out.sampleRate = kDemoLoopSampleRate;
    out.channels = 2;
    out.frames = static_cast<std::int64_t>(kDemoLoopSeconds * kDemoLoopSampleRate);
    out.samples.assign(static_cast<std::size_t>(out.frames) * 2, 0.0f);

    const int index = ((n - 1) % kDemoLoopCount + kDemoLoopCount) % kDemoLoopCount;
    const int root = 45 + (index * 7) % 12;  // walks the circle of fifths from A2
    const auto& chord = kChords[static_cast<std::size_t>((index / 12) % 4)];
    const auto& pattern = kPatterns[static_cast<std::size_t>(index % 5)];

    // The held chord, one per bar, the second bar a fourth higher.
    for (int bar = 0; bar < 2; ++bar) {
        const double start = bar * 4 * kBeatSeconds;
        const int shift = bar == 0 ? 0 : 5;
        for (std::size_t v = 0; v < 3; ++v) {
            addNote(out, start, start + 4 * kBeatSeconds, root + 12 + shift + chord[v], 0.06, 0.5,
                    0.3 + 0.2 * static_cast<double>(v), 4);
        }
        addNote(out, start, start + 2 * kBeatSeconds, root - 12 + shift, 0.22, 1.2, 0.5, 3);
        addNote(out, start + 2 * kBeatSeconds, start + 4 * kBeatSeconds, root - 12 + shift + 7, 0.2, 1.2, 0.5, 3);
    }
    // The arpeggio, eighth notes, two octaves above the root.
    for (int step = 0; step < 16; ++step) {
        const double start = step * kBeatSeconds / 2.0;
        const int shift = step < 8 ? 0 : 5;
        const int tone = chord[static_cast<std::size_t>(pattern[static_cast<std::size_t>(step % 8)])];
        addNote(out, start, start + kBeatSeconds * 0.9, root + 24 + shift + tone, 0.16, 5.0,
                step % 2 == 0 ? 0.35 : 0.65, 6);
    }
    return out;
}

}  // namespace zov::demo
