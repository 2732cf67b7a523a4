/*
 * Loads a LADSPA plug-in and drives it as a benchmark over fixed buffers. findLadspa yields a
 * descriptor, from which LadspaPeer makes its instances, connects every port and activates them;
 * run then processes the same block each time. The plug-in keeps the addresses it is given, so the
 * buffers and control values belong to the peer and outlive its instances.
 */
#include "bench/ladspa_peer.h"

#include "bench/frame_counters.h"
#include "tests/dsp/signals.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace zov::bench {

namespace {

// A control port's default as its hints describe it.
LADSPA_Data defaultOf(const LADSPA_PortRangeHint& h) {
    const int d = h.HintDescriptor & LADSPA_HINT_DEFAULT_MASK;
    // Interpolating through logarithms needs a lower bound above zero; otherwise the linear form
    // is used.
    const bool log = LADSPA_IS_HINT_LOGARITHMIC(h.HintDescriptor) && h.LowerBound > 0;
    // The point a fraction t of the way up the range: for 20 to 20000, t = 0.5 gives about 632 on
    // the logarithmic scale and 10010 on the linear one.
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

// The first setting whose name equals the port's wins, and a name that matches no port has no
// effect.
LADSPA_Data valueOf(const LADSPA_Descriptor& d, unsigned long port, const std::vector<PortSetting>& settings) {
    for (const PortSetting& s : settings) {
        if (std::strcmp(d.PortNames[port], s.port) == 0) {
            return s.value;
        }
    }
    return defaultOf(d.PortRangeHints[port]);
}

}  // namespace

const LADSPA_Descriptor* findLadspa(const char* file, const char* label) {
    // The handle is not closed, because the returned descriptor lives inside the library.
    void* lib = dlopen((std::string("/usr/lib/ladspa/") + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        return nullptr;
    }
    auto* describe = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(lib, "ladspa_descriptor"));
    // Descriptors are numbered from 0 and end at the first null; a library without the entry point
    // skips the loop.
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

LadspaPeer::LadspaPeer(const LADSPA_Descriptor* descriptor, const std::vector<PortSetting>& settings, int frames)
    : d_(descriptor), frames_(static_cast<unsigned long>(frames)) {
    int ins = 0;
    int outs = 0;
    for (unsigned long p = 0; p < d_->PortCount; ++p) {
        const auto pd = d_->PortDescriptors[p];
        ins += LADSPA_IS_PORT_AUDIO(pd) && LADSPA_IS_PORT_INPUT(pd);
        outs += LADSPA_IS_PORT_AUDIO(pd) && LADSPA_IS_PORT_OUTPUT(pd);
    }
    // A plug-in with one input and one output gets two instances, one with two inputs or two
    // outputs gets one.
    const int copies = ins >= 2 || outs >= 2 ? 1 : 2;
    // Sized in full before any port is connected, since growing later would move values whose
    // addresses the plug-ins hold.
    controls_.resize(d_->PortCount * static_cast<unsigned long>(copies));
    audio_.reserve(d_->PortCount * static_cast<unsigned long>(copies));
    std::uint32_t channel = 0;
    for (int c = 0; c < copies; ++c) {
        LADSPA_Handle h = d_->instantiate(d_, static_cast<unsigned long>(kRate));
        for (unsigned long p = 0; p < d_->PortCount; ++p) {
            const auto pd = d_->PortDescriptors[p];
            if (LADSPA_IS_PORT_AUDIO(pd)) {
                // The seed advances only for inputs and runs on across copies, so two mono
                // instances read noise from seeds 1 and 2.
                auto& buffer = audio_.emplace_back(LADSPA_IS_PORT_INPUT(pd) ? zov::test::makeNoise(frames_, 1 + channel++)
                                                                            : std::vector<float>(frames_));
                d_->connect_port(h, p, buffer.data());
            } else {
                // Indexed by copy and port: with 5 ports, port 3 of the second copy is element 8.
                // Slots of audio ports stay unused.
                LADSPA_Data& value = controls_[static_cast<unsigned long>(c) * d_->PortCount + p];
                value = valueOf(*d_, p, settings);
                d_->connect_port(h, p, &value);
            }
        }
        // LADSPA lets a plug-in leave activate and deactivate null.
        if (d_->activate) {
            d_->activate(h);
        }
        instances_.push_back(h);
    }
}

LadspaPeer::~LadspaPeer() {
    for (LADSPA_Handle h : instances_) {
        if (d_->deactivate) {
            d_->deactivate(h);
        }
        d_->cleanup(h);
    }
}

void LadspaPeer::run() noexcept {
    for (LADSPA_Handle h : instances_) {
        d_->run(h, frames_);
    }
}

void runLadspaPeer(benchmark::State& state, const LADSPA_Descriptor* descriptor,
                   const std::vector<PortSetting>& settings, int frames) {
    // Built before the timed loop, so instantiation and noise are not measured.
    LadspaPeer peer(descriptor, settings, frames);
    for (auto _ : state) {
        peer.run();
        // Makes the compiler treat the output buffers as read, so their writes are kept.
        benchmark::ClobberMemory();
    }
    countFrames(state, frames);
}

}  // namespace zov::bench
