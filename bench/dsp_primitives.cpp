// Per-sample cost of the building blocks inside the chorus loop.
#include "dsp/biquad_d2.h"
#include "dsp/filter_sum.h"
#include "dsp/fixed_point.h"
#include "dsp/simple_delay.h"
#include "dsp/sine_table.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kBlock = 512;

std::vector<float> noise(int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    unsigned int state = 22222;
    for (float& s : v) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<int>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
    }
    return v;
}

// Runs `step(i)` for every sample of a block per iteration; `finish` runs
// once per block, as an owner's per-block work would.
template <class Out, class Step, class Finish>
void per_sample(benchmark::State& state, std::vector<Out>& out, Step step, Finish finish) {
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            out[i] = step(i);
        }
        finish();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// One put and one interpolated 16.16 tap per sample, the tap swept slowly.
void BM_DelayTap(benchmark::State& state) {
    dsp::simple_delay<4096, float> line;
    const std::vector<float> in = noise(kBlock);
    std::vector<float> out(kBlock);
    unsigned int tap = 300u << 16;
    per_sample(state, out, [&](int i) {
        line.put(in[i]);
        const float y = line.get_interp_1616(tap);
        tap = (tap + 977u) & 0x0FFFFFFFu;
        return y;
    }, [] {});
}
BENCHMARK(BM_DelayTap);

// A direct-form-II section with its per-sample sanitising.
void BM_BiquadD2(benchmark::State& state) {
    dsp::biquad_d2 f;
    f.set_bp_rbj(1000, 0.707, 48000);
    const std::vector<float> in = noise(kBlock);
    std::vector<float> out(kBlock);
    per_sample(state, out, [&](int i) { return static_cast<float>(f.process(in[i])); },
               [&] { f.sanitize(); });
}
BENCHMARK(BM_BiquadD2);

// The chorus post filter: two band-passes in parallel.
void BM_FilterSum(benchmark::State& state) {
    dsp::filter_sum<dsp::biquad_d2, dsp::biquad_d2> post;
    post.f1.set_bp_rbj(100, 0.125, 48000);
    post.f2.set_bp_rbj(5000, 0.125, 48000);
    const std::vector<float> in = noise(kBlock);
    std::vector<float> out(kBlock);
    per_sample(state, out, [&](int i) { return static_cast<float>(post.process(in[i])); },
               [&] { post.sanitize(); });
}
BENCHMARK(BM_FilterSum);

// A decaying tail: an impulse per block, then silence. The state flushes to
// zero within a few hundred samples instead of crawling through denormals,
// so this runs no slower than BM_BiquadD2.
void BM_BiquadD2Tail(benchmark::State& state) {
    dsp::biquad_d2 f;
    f.set_bp_rbj(1000, 0.707, 48000);
    std::vector<float> out(kBlock);
    per_sample(state, out, [&](int i) { return static_cast<float>(f.process(i == 0 ? 1.0 : 0.0)); },
               [] {});
}
BENCHMARK(BM_BiquadD2Tail);

// The LFO's table lookup with integer interpolation.
void BM_PhaseLookup(benchmark::State& state) {
    const dsp::sine_table<int, 4096, 65535> table;
    (void)table;
    using sine = dsp::sine_table<int, 4096, 65535>;
    dsp::fixed_point<unsigned int, 20> phase;
    const dsp::fixed_point<unsigned int, 20> step(0.63 / 48000 * 4096);
    std::vector<int> out(kBlock);
    per_sample(state, out, [&](int) {
        const unsigned int k = phase.ipart();
        const int v = phase.lerp_by_fract_int<int, 14, int>(sine::data[k], sine::data[k + 1]);
        phase += step;
        return v;
    }, [] {});
}
BENCHMARK(BM_PhaseLookup);

}  // namespace
