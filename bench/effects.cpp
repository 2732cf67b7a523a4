// The effect modules side by side at 48 kHz, each at its defaults and
// rendering 256-frame blocks of noise in place through its process.
#include "bench/frame_counters.h"
#include "dsp/effects/flanger_audio_module.h"
#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/effects/phaser_audio_module.h"
#include "tests/dsp/signals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using zov::bench::countFrames;
using zov::bench::kRate;

constexpr int kBlock = 256;

// A module prepared as a host prepares it, with `configure` applied to its
// values; it renders kBlock frames per iteration.
template <class Module, class Configure>
void renderModule(benchmark::State& state, Configure configure) {
    auto m = std::make_unique<Module>();
    m->set_sample_rate(kRate);
    m->activate();
    configure(*m);
    m->params_changed();
    std::vector<float> l = zov::test::makeNoise(kBlock, 1);
    std::vector<float> r = zov::test::makeNoise(kBlock, 2);
    m->ins = {l.data(), r.data()};
    m->outs = {l.data(), r.data()};
    for (auto _ : state) {
        m->process(0, kBlock, ~0u, ~0u);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    countFrames(state, kBlock);
}

// The chorus at the product's defaults (four voices).
void BM_Chorus(benchmark::State& state) {
    renderModule<effects::multichorus_audio_module>(state, [](auto&) {});
}
BENCHMARK(BM_Chorus);

void BM_Flanger(benchmark::State& state) {
    renderModule<effects::flanger_audio_module>(state, [](auto&) {});
}
BENCHMARK(BM_Flanger);

// The argument is the number of all-pass stages.
void BM_Phaser(benchmark::State& state) {
    renderModule<effects::phaser_audio_module>(state, [&state](auto& m) {
        m.values[effects::phaser_audio_module::par_stages] = static_cast<float>(state.range(0));
    });
}
BENCHMARK(BM_Phaser)->Arg(1)->Arg(6)->Arg(12);

}  // namespace
