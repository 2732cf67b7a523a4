// Cost of the system peak limiter per 512-frame stereo cycle at 48 kHz
// (budget: 10.67 ms), through its render block as the audio unit calls it.
#include "platform/audioengine/peak_limiter_audio_unit.h"
#include "platform/audioengine/peak_limiter_dsp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace platform::audiounit;
using platform::audioengine::PeakLimiterAudioUnit;
using platform::audioengine::PeakLimiterDSP;

constexpr std::uint32_t kFrames = 512;

// One cycle of a stereo sine at `amplitude` (4.0 is +12 dB over full scale).
std::vector<float> sine(double amplitude, double frequency) {
    std::vector<float> v(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / 48000.0));
    }
    return v;
}

// The render block on host buffers refilled each cycle (the refill, two
// 2 KiB copies, is part of the figure); amplitude 0.5 never limits, 4.0
// limits every cycle.
void BM_PeakLimiterRenderBlock(benchmark::State& state) {
    PeakLimiterAudioUnit unit;
    const auto format = *AVAudioFormat::standardFormat(48000.0, 2);
    (*unit.inputBusses())[0]->setFormat(format);
    (*unit.outputBusses())[0]->setFormat(format);
    unit.allocateRenderResources();
    const AUInternalRenderBlock render = unit.internalRenderBlock();

    const double amplitude = static_cast<double>(state.range(0)) / 100.0;
    const std::vector<float> left = sine(amplitude, 440.0), right = sine(amplitude, 660.0);
    std::vector<float> outLeft(kFrames), outRight(kFrames);
    AudioBufferList list;
    list.mNumberBuffers = 2;
    list.mBuffers[0] = {1, kFrames * sizeof(float), outLeft.data()};
    list.mBuffers[1] = {1, kFrames * sizeof(float), outRight.data()};
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp time{};
    for (auto _ : state) {
        outLeft = left;
        outRight = right;
        benchmark::DoNotOptimize(render(&flags, &time, kFrames, 0, &list, nullptr, nullptr));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PeakLimiterRenderBlock)->Arg(50)->Arg(400);

// The signal path alone, in place on the same loud buffers every cycle.
void BM_PeakLimiterDSP(benchmark::State& state) {
    PeakLimiterDSP dsp;
    dsp.prepare(48000.0, 2);
    std::vector<float> left = sine(4.0, 440.0), right = sine(4.0, 660.0);
    float* channels[] = {left.data(), right.data()};
    for (auto _ : state) {
        dsp.process(channels, kFrames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PeakLimiterDSP);

}  // namespace
