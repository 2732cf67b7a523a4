// The chorus beside other products' choruses, measured the same way in one
// process: 512-frame stereo blocks of noise at 48 kHz, fresh input on every
// call, settings at their defaults but for the voice count, CPU time per
// stereo frame. The peers are LADSPA plug-ins from Debian's swh-plugins (an
// eight-voice chorus, mono, so one instance per channel, run at the same
// voice counts as the chorus) and tap-plugins (a stereo one-voice chorus,
// beside the chorus at one voice), loaded when installed. They are
// yardsticks only.
//
// The runs are repeated and interleaved in random order, so a busy moment
// of the machine falls on every program alike; the table at the end gives
// the median of the repetitions and the ratio chorus / peer (below 1: the
// chorus costs less). Google Benchmark's own flags override the defaults.
#include "bench/chorus_run.h"
#include "bench/frame_counters.h"
#include "bench/interleaved_medians.h"
#include "bench/ladspa_peer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using zov::bench::countFrames;

constexpr int kBlock = 512;

void chorusAt(benchmark::State& state, unsigned int voices) {
    zov::bench::chorus_run run(voices, kBlock);
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(run.output());
    }
    countFrames(state, kBlock);
}

}  // namespace

int main(int argc, char** argv) {
    const LADSPA_Descriptor* multivoice = zov::bench::findLadspa("multivoice_chorus_1201.so", "multivoiceChorus");
    const LADSPA_Descriptor* tap = zov::bench::findLadspa("tap_chorusflanger.so", "tap_chorusflanger");
    const unsigned int voice_counts[] = {1, 2, 4, 8};
    const auto chorus_name = [](unsigned int v) { return "chorus/" + std::to_string(v) + "_voices"; };
    const auto multivoice_name = [](unsigned int v) { return "multivoiceChorus/" + std::to_string(v) + "_voices"; };
    const std::string tap_name = "tap_chorusflanger/1_voice";
    for (const unsigned int v : voice_counts) {
        benchmark::RegisterBenchmark(chorus_name(v).c_str(), chorusAt, v);
        if (multivoice != nullptr) {
            benchmark::RegisterBenchmark(multivoice_name(v).c_str(), zov::bench::runLadspaPeer, multivoice,
                                         std::vector<zov::bench::PortSetting>{
                                             {"Number of voices", static_cast<LADSPA_Data>(v)}},
                                         kBlock);
        }
        if (tap != nullptr && v == 1) {
            benchmark::RegisterBenchmark(tap_name.c_str(), zov::bench::runLadspaPeer, tap,
                                         std::vector<zov::bench::PortSetting>{}, kBlock);
        }
    }
    const auto medians = zov::bench::runInterleavedMedians(argc, argv);

    // The table: what a missing peer or a filtered-out run leaves is "-".
    using zov::bench::printCell;
    using zov::bench::ratioOf;
    std::printf("\nns per stereo frame, median; ratio = chorus / peer\n");
    std::printf("%-7s%10s%10s%10s%10s%10s\n", "voices", "chorus", "swh mv", "ratio", "tap", "ratio");
    for (const unsigned int v : voice_counts) {
        const double chorus = zov::bench::medianOf(medians, chorus_name(v));
        const double mv = zov::bench::medianOf(medians, multivoice_name(v));
        const double t = v == 1 ? zov::bench::medianOf(medians, tap_name) : -1;
        std::printf("%-7u", v);
        printCell(chorus, 10, 1);
        printCell(mv, 10, 1);
        printCell(ratioOf(chorus, mv), 10, 2);
        printCell(t, 10, 1);
        printCell(ratioOf(chorus, t), 10, 2);
        std::printf("\n");
    }
}
