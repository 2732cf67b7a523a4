#pragma once

#include <benchmark/benchmark.h>

namespace zov::bench {

constexpr int kRate = 48000;

// Besides the time per iteration, shows `frame`, the time per stereo frame,
// and `realtime`, how many seconds of 48 kHz stereo audio one second of
// processing renders.
inline void countFrames(benchmark::State& state, int frames_per_iteration) {
    state.SetItemsProcessed(state.iterations() * frames_per_iteration);
    state.counters["frame"] = benchmark::Counter(
        frames_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(frames_per_iteration) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace zov::bench
