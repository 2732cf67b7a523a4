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
#include "tests/dsp/signals.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ladspa.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using zov::bench::countFrames;
using zov::bench::kRate;

constexpr int kBlock = 512;

void chorusAt(benchmark::State& state, unsigned int voices) {
    zov::bench::chorus_run run(voices, kBlock);
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(run.output());
    }
    countFrames(state, kBlock);
}

// A control port's default as its hints describe it.
LADSPA_Data defaultOf(const LADSPA_PortRangeHint& h) {
    const int d = h.HintDescriptor & LADSPA_HINT_DEFAULT_MASK;
    const bool log = LADSPA_IS_HINT_LOGARITHMIC(h.HintDescriptor) && h.LowerBound > 0;
    const auto between = [&](float t) {
        return log ? std::exp(std::log(h.LowerBound) * (1 - t) + std::log(h.UpperBound) * t)
                   : h.LowerBound * (1 - t) + h.UpperBound * t;
    };
    switch (d) {
        case LADSPA_HINT_DEFAULT_MINIMUM: return h.LowerBound;
        case LADSPA_HINT_DEFAULT_LOW: return between(0.25f);
        case LADSPA_HINT_DEFAULT_MIDDLE: return between(0.5f);
        case LADSPA_HINT_DEFAULT_HIGH: return between(0.75f);
        case LADSPA_HINT_DEFAULT_MAXIMUM: return h.UpperBound;
        case LADSPA_HINT_DEFAULT_0: return 0;
        case LADSPA_HINT_DEFAULT_1: return 1;
        case LADSPA_HINT_DEFAULT_100: return 100;
        case LADSPA_HINT_DEFAULT_440: return 440;
        default: return LADSPA_IS_HINT_BOUNDED_BELOW(h.HintDescriptor) ? h.LowerBound : 0;
    }
}

// One loaded peer: enough instances for two channels, audio ports bound to
// buffers of their own, control ports to their defaults; `voices`, when
// given, goes to the control port named "Number of voices".
struct Peer {
    const LADSPA_Descriptor* d = nullptr;
    std::vector<LADSPA_Handle> instances;
    std::vector<LADSPA_Data> controls;
    std::vector<std::vector<float>> audio;

    Peer(const LADSPA_Descriptor* descriptor, unsigned int voices) : d(descriptor) {
        int ins = 0;
        for (unsigned long p = 0; p < d->PortCount; ++p) {
            ins += LADSPA_IS_PORT_AUDIO(d->PortDescriptors[p]) && LADSPA_IS_PORT_INPUT(d->PortDescriptors[p]);
        }
        const int copies = ins >= 2 ? 1 : 2;
        controls.resize(d->PortCount * static_cast<unsigned long>(copies));
        audio.reserve(d->PortCount * static_cast<unsigned long>(copies));
        for (int c = 0; c < copies; ++c) {
            LADSPA_Handle h = d->instantiate(d, kRate);
            std::uint32_t channel = static_cast<std::uint32_t>(c);
            for (unsigned long p = 0; p < d->PortCount; ++p) {
                const auto pd = d->PortDescriptors[p];
                if (LADSPA_IS_PORT_AUDIO(pd)) {
                    auto& buffer = audio.emplace_back(LADSPA_IS_PORT_INPUT(pd) ? zov::test::makeNoise(kBlock, 1 + channel++)
                                                                               : std::vector<float>(kBlock));
                    d->connect_port(h, p, buffer.data());
                } else {
                    LADSPA_Data& value = controls[static_cast<unsigned long>(c) * d->PortCount + p];
                    value = voices != 0 && std::strcmp(d->PortNames[p], "Number of voices") == 0
                                ? static_cast<LADSPA_Data>(voices)
                                : defaultOf(d->PortRangeHints[p]);
                    d->connect_port(h, p, &value);
                }
            }
            if (d->activate) {
                d->activate(h);
            }
            instances.push_back(h);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        for (LADSPA_Handle h : instances) {
            if (d->deactivate) {
                d->deactivate(h);
            }
            d->cleanup(h);
        }
    }
};

void peerAt(benchmark::State& state, const LADSPA_Descriptor* d, unsigned int voices) {
    Peer p(d, voices);
    for (auto _ : state) {
        for (LADSPA_Handle h : p.instances) {
            d->run(h, kBlock);
        }
        benchmark::ClobberMemory();
    }
    countFrames(state, kBlock);
}

const LADSPA_Descriptor* findPeer(const char* file, const char* label) {
    void* lib = dlopen((std::string("/usr/lib/ladspa/") + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        return nullptr;
    }
    auto* describe = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(lib, "ladspa_descriptor"));
    for (unsigned long i = 0; describe != nullptr; ++i) {
        const LADSPA_Descriptor* d = describe(i);
        if (d == nullptr) {
            break;
        }
        if (std::strcmp(d->Label, label) == 0) {
            return d;
        }
    }
    return nullptr;
}

// Prints as the console does and keeps each benchmark's median time per
// frame, in ns.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_ns;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto frame = run.counters.find("frame");
            if (run.aggregate_name == "median" && frame != run.counters.end()) {
                median_ns[run.run_name.str()] = frame->second.value * 1e9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const LADSPA_Descriptor* multivoice = findPeer("multivoice_chorus_1201.so", "multivoiceChorus");
    const LADSPA_Descriptor* tap = findPeer("tap_chorusflanger.so", "tap_chorusflanger");
    const unsigned int voice_counts[] = {1, 2, 4, 8};
    const auto chorus_name = [](unsigned int v) { return "chorus/" + std::to_string(v) + "_voices"; };
    const auto multivoice_name = [](unsigned int v) { return "multivoiceChorus/" + std::to_string(v) + "_voices"; };
    const std::string tap_name = "tap_chorusflanger/1_voice";
    for (const unsigned int v : voice_counts) {
        benchmark::RegisterBenchmark(chorus_name(v).c_str(), chorusAt, v);
        if (multivoice != nullptr) {
            benchmark::RegisterBenchmark(multivoice_name(v).c_str(), peerAt, multivoice, v);
        }
        if (tap != nullptr && v == 1) {
            benchmark::RegisterBenchmark(tap_name.c_str(), peerAt, tap, 0u);
        }
    }

    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=7";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleaving, aggregates});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The table: what a missing peer or a filtered-out run leaves is "-".
    const auto cell = [&](const std::string& name) {
        const auto it = reporter.median_ns.find(name);
        return it == reporter.median_ns.end() ? -1.0 : it->second;
    };
    const auto print = [](double x, const char* format) {
        if (x < 0) {
            std::printf("%10s", "-");
        } else {
            std::printf(format, x);
        }
    };
    std::printf("\nns per stereo frame, median; ratio = chorus / peer\n");
    std::printf("%-7s%10s%10s%10s%10s%10s\n", "voices", "chorus", "swh mv", "ratio", "tap", "ratio");
    for (const unsigned int v : voice_counts) {
        const double chorus = cell(chorus_name(v));
        const double mv = cell(multivoice_name(v));
        const double t = v == 1 ? cell(tap_name) : -1;
        std::printf("%-7u", v);
        print(chorus, "%10.1f");
        print(mv, "%10.1f");
        print(chorus >= 0 && mv > 0 ? chorus / mv : -1, "%10.2f");
        print(t, "%10.1f");
        print(chorus >= 0 && t > 0 ? chorus / t : -1, "%10.2f");
        std::printf("\n");
    }
}
