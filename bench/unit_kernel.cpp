// Cost of one 512-frame stereo render cycle at 48 kHz (budget: 10.67 ms)
// through the kernel adapter, as the audio unit's render block calls it:
// pull, buffer checks, event splitting, parameter events through the chorus
// bridge, and the chorus itself.
#include "platform/audiounit/render_event_list.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "unit/parameter_addresses.h"
#include "unit/riv_eriruz_erazudare_dsp_kernel_adapter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace platform::audiounit;
using zov::Riv_Eriruz_ErazudareDSPKernelAdapter;

constexpr std::uint32_t kFrames = 512;

struct Host {
    explicit Host(float stages) {
        adapter->setParameterEx(zov::kChorusVoices, stages);
        adapter->allocateRenderResources();
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            const double t = i / 48000.0;
            left[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
            right[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 660.0 * t));
        }
        pull = [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, std::int64_t,
                      AudioBufferList* list) {
            std::copy_n(left.data(), frames, static_cast<float*>(list->mBuffers[0].mData));
            std::copy_n(right.data(), frames, static_cast<float*>(list->mBuffers[1].mData));
            return noErr;
        };
        events.reserve(512);
    }

    // One cycle in place (the host gives no output memory).
    AUAudioUnitStatus cycle(double sampleTime, const AURenderEvent* head) {
        AudioBufferList output;
        output.mNumberBuffers = 2;
        const AudioTimeStamp ts{sampleTime, 0, 0.0, 0, kAudioTimeStampSampleTimeValid};
        AudioUnitRenderActionFlags flags = 0;
        return adapter->render(&flags, &ts, kFrames, 0, &output, head, &pull, nullptr);
    }

    platform::LineCapture lines;  // the kernel's parameter lines, dropped
    std::shared_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter> adapter =
        std::make_shared<Riv_Eriruz_ErazudareDSPKernelAdapter>();
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    AURenderPullInputBlock pull;
    RenderEventList events;
};

// No events; Arg is the "Stages" value: 0 gives 1 voice, 1 gives 8.
void BM_KernelCycle(benchmark::State& state) {
    Host host(static_cast<float>(state.range(0)));
    double time = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(host.cycle(time, nullptr));
        time += kFrames;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_KernelCycle)->Arg(0)->Arg(1);

// Times cycles with Arg evenly spaced points of events each: add(list, at,
// e) puts the events of point e, frame `at` of the cycle, into the list.
// The kernel's parameter lines are printed and dropped between cycles, off
// the clock, so that its mailbox never fills.
template <class Add>
void timeCyclesWithEvents(benchmark::State& state, Add&& add) {
    Host host(0.5f);
    const auto count = static_cast<std::uint32_t>(state.range(0));
    double time = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        platform::dispatch::RunLoop::main().runUntilIdle();
        host.lines.clear();
        host.events.clear();
        for (std::uint32_t e = 0; e < count; ++e) {
            add(host.events, static_cast<AUEventSampleTime>(time) + e * (kFrames / count), e);
        }
        const AURenderEvent* head = host.events.head();
        state.ResumeTiming();
        benchmark::DoNotOptimize(host.cycle(time, head));
        time += kFrames;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Arg evenly spaced parameter events per cycle, alternating a delay change
// and a band-pass frequency change (which redesigns both filters).
void BM_KernelCycleWithParameterEvents(benchmark::State& state) {
    std::uint64_t n = 0;
    timeCyclesWithEvents(state, [&n](RenderEventList& events, AUEventSampleTime at, std::uint32_t e) {
        const float value = 0.1f + 0.001f * static_cast<float>(n++ % 100);
        events.addParameter(at, e % 2 == 0 ? zov::kChorusDelay : zov::kChorusFrequency, value);
    });
}
BENCHMARK(BM_KernelCycleWithParameterEvents)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

// Arg evenly spaced ends of a one-frame bypass per cycle ("Effect Bypass"
// events 1, then 0 a frame later): each end clears what the chorus was fed
// since the last one, so the cost follows the frames, not the endings.
void BM_KernelCycleBypassEnding(benchmark::State& state) {
    timeCyclesWithEvents(state, [](RenderEventList& events, AUEventSampleTime at, std::uint32_t) {
        events.addParameter(at, zov::kBypass, 1.0f);
        events.addParameter(at + 1, zov::kBypass, 0.0f);
    });
}
BENCHMARK(BM_KernelCycleBypassEnding)->Arg(1)->Arg(16)->Arg(256);

}  // namespace
