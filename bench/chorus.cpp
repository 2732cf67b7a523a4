// The chorus at 48 kHz. Besides the time per iteration each benchmark shows
// `frame`, the time per stereo frame, and `realtime`, how many seconds of
// 48 kHz stereo audio one second of processing renders.
#include "dsp/biquad_d2.h"
#include "dsp/filter_sum.h"
#include "dsp/multichorus.h"
#include "dsp/sine_multi_lfo.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using engine = dsp::multichorus<float, dsp::sine_multi_lfo<float, 8>,
                                dsp::filter_sum<dsp::biquad_d2, dsp::biquad_d2>, 4096>;

constexpr int kRate = 48000;

std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::vector<float> v(n);
    for (float& s : v) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) / (1 << 23) * 0.5f;
    }
    return v;
}

void countFrames(benchmark::State& state, int frames_per_iteration) {
    state.SetItemsProcessed(state.iterations() * frames_per_iteration);
    state.counters["frame"] = benchmark::Counter(
        frames_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(frames_per_iteration) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// An engine with the chorus module's default settings and `voices` voices.
std::unique_ptr<engine> makeEngine(unsigned int voices) {
    auto e = std::make_unique<engine>();
    e->setup(kRate);
    e->set_dry(0.5f);
    e->set_wet(0.5f);
    e->set_rate(0.1f);
    e->set_min_delay(0.005f);
    e->set_mod_depth(0.006f);
    e->lfo.set_voices(voices);
    e->lfo.set_overlap(0.75f);
    e->lfo.vphase = 64 * (1.f / 360) * static_cast<float>(4096 / (voices > 1 ? voices - 1 : 1));
    e->post.f1.set_bp_rbj(100, 0.125, kRate, 1);
    e->post.f2.set_bp_rbj(5000, 0.125, kRate, 1);
    return e;
}

// Two engines, left then right, in place on 512-frame blocks; the argument is
// the voice count.
void BM_EnginePair(benchmark::State& state) {
    const auto voices = static_cast<unsigned int>(state.range(0));
    const int block = 512;
    auto left = makeEngine(voices);
    auto right = makeEngine(voices);
    std::vector<float> l = noise(block, 1);
    std::vector<float> r = noise(block, 2);
    for (auto _ : state) {
        left->process(l.data(), l.data(), block, true, 1.f, 1.f);
        right->process(r.data(), r.data(), block, true, 1.f, 1.f);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    countFrames(state, block);
}
BENCHMARK(BM_EnginePair)->DenseRange(1, 8);

}  // namespace
