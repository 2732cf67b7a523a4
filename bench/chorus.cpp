// The chorus at 48 kHz.
#include "bench/chorus_run.h"
#include "bench/frame_counters.h"
#include "dsp/effects/multichorus_audio_module.h"
#include "tests/dsp/signals.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using engine = effects::multichorus_audio_module::engine;

using zov::bench::countFrames;
using zov::bench::kRate;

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
    std::vector<float> l = zov::test::makeNoise(block, 1);
    std::vector<float> r = zov::test::makeNoise(block, 2);
    for (auto _ : state) {
        left->process(l.data(), l.data(), block, true, 1.f, 1.f);
        right->process(r.data(), r.data(), block, true, 1.f, 1.f);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    countFrames(state, block);
}
BENCHMARK(BM_EnginePair)->DenseRange(1, 8);

using effects::multichorus_audio_module;
using zov::bench::chorus_run;

// The product's path: the module on two channels, one call per block.
// Arguments: voices, block size.
void BM_Module(benchmark::State& state) {
    const auto block = static_cast<int>(state.range(1));
    chorus_run run(static_cast<unsigned int>(state.range(0)), block);
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(run.output());
    }
    countFrames(state, block);
}
BENCHMARK(BM_Module)->ArgsProduct({benchmark::CreateDenseRange(1, 8, 1), {512}});
BENCHMARK(BM_Module)->ArgsProduct({{1, 4, 8}, {16, 32, 64, 256, 1024, 4096}});

// A 512-frame render cycle split into `pieces` calls, as the kernel splits
// a cycle at parameter events.
void BM_ModuleSplitCycle(benchmark::State& state) {
    const auto pieces = static_cast<unsigned int>(state.range(0));
    const int cycle = 512;
    chorus_run run(4, cycle);
    for (auto _ : state) {
        run.in_slices(cycle / pieces);
        benchmark::DoNotOptimize(run.output());
    }
    countFrames(state, cycle);
}
BENCHMARK(BM_ModuleSplitCycle)->Arg(1)->Arg(8)->Arg(32)->Arg(128);

// Quiet inputs: silence after an impulse (the filters' tails must flush to
// zero), and a constant 1e-30 (tiny but normal). Either should cost what
// noise costs.
void BM_ModuleQuietInput(benchmark::State& state) {
    const int block = 512;
    auto m = zov::test::makePreparedModule<multichorus_audio_module>();
    std::vector<float> l(block);
    std::vector<float> r(block);
    const float level = state.range(0) == 0 ? 0.f : 1e-30f;
    for (auto _ : state) {
        std::fill(l.begin(), l.end(), level);
        std::fill(r.begin(), r.end(), level);
        m->process(l.data(), r.data(), block);
        benchmark::DoNotOptimize(l.data());
    }
    countFrames(state, block);
}
BENCHMARK(BM_ModuleQuietInput)->Arg(0)->Arg(1);

// The control path between render calls: a parameter change with and
// without a new band-pass design.
void BM_ParamsChanged(benchmark::State& state) {
    chorus_run run(4, 512);
    multichorus_audio_module& m = run.module();
    const bool redesign = state.range(0) != 0;
    float freq = 100;
    for (auto _ : state) {
        if (redesign) {
            freq = freq == 100 ? 101 : 100;
            *m.params[multichorus_audio_module::par_freq] = freq;
        }
        m.params_changed();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ParamsChanged)->Arg(0)->Arg(1);

}  // namespace
