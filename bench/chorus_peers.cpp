// The chorus beside other products' choruses, measured the same way in one
// process: 512-frame stereo blocks of noise at 48 kHz, settings at their
// defaults, time per stereo frame (`frame`). The peers are LADSPA plug-ins
// from Debian's tap-plugins and swh-plugins, loaded when installed; a mono
// peer runs one instance per channel. They are yardsticks only.
#include "dsp/effects/multichorus_audio_module.h"
#include "tests/dsp/signals.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ladspa.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;

void countFrames(benchmark::State& state) {
    state.counters["frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void moduleAt(benchmark::State& state, unsigned int voices) {
    auto m = std::make_unique<effects::multichorus_audio_module>();
    m->set_sample_rate(kRate);
    m->activate();
    *m->params[effects::multichorus_audio_module::par_voices] = static_cast<float>(voices);
    m->params_changed();
    std::vector<float> l = zov::test::makeNoise(kBlock, 1);
    std::vector<float> r = zov::test::makeNoise(kBlock, 2);
    for (auto _ : state) {
        m->process(l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
    }
    countFrames(state);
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

// One loaded peer: enough instances for two channels, ports bound to the
// block's buffers and to control values at their defaults.
struct Peer {
    const LADSPA_Descriptor* d = nullptr;
    std::vector<LADSPA_Handle> instances;
    std::vector<LADSPA_Data> controls;
    std::vector<std::vector<float>> audio;

    explicit Peer(const LADSPA_Descriptor* descriptor) : d(descriptor) {
        int ins = 0;
        for (unsigned long p = 0; p < d->PortCount; ++p) {
            ins += LADSPA_IS_PORT_AUDIO(d->PortDescriptors[p]) && LADSPA_IS_PORT_INPUT(d->PortDescriptors[p]);
        }
        const int copies = ins >= 2 ? 1 : 2;
        controls.resize(d->PortCount * static_cast<unsigned long>(copies));
        for (int c = 0; c < copies; ++c) {
            LADSPA_Handle h = d->instantiate(d, kRate);
            int audioIn = 0;
            for (unsigned long p = 0; p < d->PortCount; ++p) {
                const auto pd = d->PortDescriptors[p];
                if (LADSPA_IS_PORT_AUDIO(pd)) {
                    auto& buffer = audio.emplace_back(
                        LADSPA_IS_PORT_INPUT(pd) ? zov::test::makeNoise(kBlock, static_cast<std::uint32_t>(c + audioIn++))
                                                 : std::vector<float>(kBlock));
                    d->connect_port(h, p, buffer.data());
                } else {
                    LADSPA_Data& value = controls[static_cast<unsigned long>(c) * d->PortCount + p];
                    value = defaultOf(d->PortRangeHints[p]);
                    d->connect_port(h, p, &value);
                }
            }
            if (d->activate) {
                d->activate(h);
            }
            instances.push_back(h);
        }
    }
    ~Peer() {
        for (LADSPA_Handle h : instances) {
            if (d->deactivate) {
                d->deactivate(h);
            }
            d->cleanup(h);
        }
    }
};

void peer(benchmark::State& state, const LADSPA_Descriptor* d) {
    Peer p(d);
    for (auto _ : state) {
        for (LADSPA_Handle h : p.instances) {
            d->run(h, kBlock);
        }
        benchmark::ClobberMemory();
    }
    countFrames(state);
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

}  // namespace

int main(int argc, char** argv) {
    struct Known {
        const char* file;
        const char* label;
    };
    const Known peers[] = {{"tap_chorusflanger.so", "tap_chorusflanger"},
                           {"multivoice_chorus_1201.so", "multivoiceChorus"}};
    const unsigned int voices[] = {1, 2, 4, 8};
    for (std::size_t i = 0; i < 4; ++i) {
        benchmark::RegisterBenchmark(("chorus/" + std::to_string(voices[i]) + "_voices").c_str(), moduleAt, voices[i]);
        if (i < std::size(peers)) {
            if (const LADSPA_Descriptor* d = findPeer(peers[i].file, peers[i].label)) {
                benchmark::RegisterBenchmark((std::string("peer/") + d->Label).c_str(), peer, d);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
