// Cost of one 512-frame stereo cycle at 48 kHz (budget: 10.67 ms) through the
// audio unit's render block, as a host calls it: bus checks, the two passes
// over the event list with their mailbox posts, MIDI thru, the kernel adapter
// (pull, event splitting, the chorus) and, when on, the output limiter.
// Beside it the bare chorus module on the same block, so that every render
// benchmark can show `x_module`, its time over the module's, and `budget_%`,
// its share of the cycle's real-time budget.
//
// The main queue is drained outside the timed region (as a host's main
// thread would, between cycles); BM_MainQueueAfterMIDICycle times that side.
// BM_MIDISequencerCycle is the render cycle of the MIDI sequencer that a
// host would run beside the unit to play it a song.
#include "dsp/effects/multichorus_audio_module.h"
#include "midi/playback/au_midi_sequencer.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/url.h"
#include "platform/line_sink.h"
#include "tests/host/sandbox.h"
#include "tests/host/test_host.h"
#include "unit/parameter_addresses.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using zov::test::TestHost;

constexpr AUAudioFrameCount kFrames = 512;
constexpr double kRate = 48000.0;
constexpr double kBudgetNanos = 1e9 * kFrames / kRate;

zov::test::Sandbox& sandbox() {
    static zov::test::Sandbox box;
    return box;
}

const AudioComponentDescription kUnit{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0};

// A second of a sine, for the host to play over and over.
std::vector<float> loop(double hz, float amplitude) {
    const zov::test::Signal signal = zov::test::sine(hz, kRate, amplitude);
    std::vector<float> samples(static_cast<std::size_t>(kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = signal(0, static_cast<std::int64_t>(i));
    }
    return samples;
}

// The unit behind a test host, with its log lines dropped.
struct Rig {
    Rig() {
        sandbox();
        unit = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnit);
        host = std::make_unique<TestHost>(unit, TestHost::Setup{.maximumFrames = kFrames});
        host->setInputLoop({loop(440.0, 0.5f), loop(660.0, 0.5f)});
        drain();
    }
    ~Rig() {
        host.reset();
        unit.reset();
        drain();
    }
    void drain() {
        TestHost::drainMainQueue();
        lines.clear();
    }

    platform::LineCapture lines;
    std::shared_ptr<zov::Riv_Eriruz_Erazudare_AudioUnit> unit;
    std::unique_ptr<TestHost> host;
};

// The bare chorus module with the unit's default settings, one 512-frame
// block in place, nanoseconds per block; measured once.
double moduleNanos();

// Times one call of `body` as the iteration's (manual) time and adds it to
// `total`.
template <typename Body>
void timeIteration(benchmark::State& state, std::chrono::steady_clock::duration& total, Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    total += elapsed;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
}

void report(benchmark::State& state, std::chrono::steady_clock::duration timed) {
    const double perCycle =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(timed).count()) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_module"] = perCycle / moduleNanos();
    state.counters["budget_%"] = 100.0 * perCycle / kBudgetNanos;
    state.SetItemsProcessed(state.iterations() * kFrames);
}

std::unique_ptr<effects::multichorus_audio_module> makeModule() {
    // The values the unit's kernel starts with, through the same bridge.
    Rig rig;
    auto module = std::make_unique<effects::multichorus_audio_module>();
    module->set_sample_rate(static_cast<unsigned int>(kRate));
    module->activate();
    for (AUParameterAddress address = zov::kFirstChorusParameter; address <= zov::kGainOut; ++address) {
        module->setParameter(static_cast<int>(address - zov::kFirstChorusParameter),
                             rig.unit->kernelAdapter()->getParameterEx(static_cast<std::int32_t>(address)));
    }
    return module;
}

double moduleNanos() {
    static const double nanos = [] {
        auto module = makeModule();
        std::vector<float> left(kFrames), right(kFrames);
        for (AUAudioFrameCount i = 0; i < kFrames; ++i) {
            left[i] = right[i] = 0.5f * static_cast<float>(i % 97) / 97.0f;
        }
        double best = 1e30;
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 2000; ++i) {
                module->process(left.data(), right.data(), static_cast<int>(kFrames));
                benchmark::DoNotOptimize(left.data());
            }
            const auto elapsed = std::chrono::steady_clock::now() - start;
            best = std::min(best, static_cast<double>(
                                      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
                                      2000.0);
        }
        return best;
    }();
    return nanos;
}

void BM_ChorusModule(benchmark::State& state) {
    auto module = makeModule();
    std::vector<float> left(kFrames, 0.25f), right(kFrames, -0.25f);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        module->process(left.data(), right.data(), static_cast<int>(kFrames));
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    report(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_ChorusModule);

// No events. Arg 0: the host's own output buffers; 1: in place.
void BM_RenderBlock(benchmark::State& state) {
    Rig rig;
    const auto output = state.range(0) == 0 ? TestHost::Output::own : TestHost::Output::inPlace;
    std::chrono::steady_clock::duration timed{};
    for (auto _ : state) {
        timeIteration(state, timed, [&] { benchmark::DoNotOptimize(rig.host->renderCycle(kFrames, output)); });
    }
    report(state, timed);
}
BENCHMARK(BM_RenderBlock)->UseManualTime()->Arg(0)->Arg(1);

// Evenly spaced parameter events per cycle, alternating a delay change and a
// band-pass frequency change (which redesigns both filters); every event is
// also handed to the main queue.
void BM_RenderBlockParameterEvents(benchmark::State& state) {
    Rig rig;
    const auto count = static_cast<std::uint32_t>(state.range(0));
    std::uint64_t n = 0;
    std::chrono::steady_clock::duration timed{};
    for (auto _ : state) {
        for (std::uint32_t e = 0; e < count; ++e) {
            const float value = 0.1f + 0.001f * static_cast<float>(n++ % 100);
            rig.host->events().addParameter(rig.host->eventTime(e * (kFrames / count)),
                                            e % 2 == 0 ? zov::kChorusDelay : zov::kChorusFrequency, value);
        }
        timeIteration(state, timed, [&] { benchmark::DoNotOptimize(rig.host->renderCycle(kFrames)); });
        rig.drain();
    }
    report(state, timed);
}
BENCHMARK(BM_RenderBlockParameterEvents)->UseManualTime()->Arg(1)->Arg(16)->Arg(64);

// Cycles with `state.range(0)` MIDI events each, notes and control changes
// of an unassigned controller in turn: traced, handed to the controller
// handling, sent to the host's MIDI output and to the monitor. Times the
// render thread's side or the main thread's side, which delivers what the
// cycle posted.
enum class Side { render, mainQueue };

void runMIDICycles(benchmark::State& state, Side side) {
    Rig rig;
    const auto count = static_cast<std::uint32_t>(state.range(0));
    std::uint64_t n = 0;
    std::chrono::steady_clock::duration timed{};
    const auto render = [&] { benchmark::DoNotOptimize(rig.host->renderCycle(kFrames)); };
    const auto drain = [&] { rig.drain(); };
    for (auto _ : state) {
        for (std::uint32_t e = 0; e < count; ++e) {
            const auto at = rig.host->eventTime(e * (kFrames / count));
            const auto data = static_cast<std::uint8_t>(n++ % 128);
            if (e % 2 == 0) {
                rig.host->events().addMIDI(at, {0x90, data, 100});
            } else {
                rig.host->events().addMIDI(at, {0xB0, 64, data});
            }
        }
        if (side == Side::render) {
            timeIteration(state, timed, render);
            rig.host->clearSentMIDI();
            drain();
        } else {
            render();
            rig.host->clearSentMIDI();
            timeIteration(state, timed, drain);
        }
    }
    report(state, timed);
}

void BM_RenderBlockMIDI(benchmark::State& state) { runMIDICycles(state, Side::render); }
BENCHMARK(BM_RenderBlockMIDI)->UseManualTime()->Arg(1)->Arg(16)->Arg(64);

// The main thread's side of a MIDI cycle.
void BM_MainQueueAfterMIDICycle(benchmark::State& state) { runMIDICycles(state, Side::mainQueue); }
BENCHMARK(BM_MainQueueAfterMIDICycle)->UseManualTime()->Arg(16);

// The output limiter on ("Output Limiter" 1) over a signal it must hold down.
void BM_RenderBlockLimiter(benchmark::State& state) {
    Rig rig;
    rig.unit->setParameter(zov::kFinalLimiter, 1.0f);
    rig.host->setInputLoop({loop(440.0, 4.0f)});
    rig.drain();
    std::chrono::steady_clock::duration timed{};
    for (auto _ : state) {
        timeIteration(state, timed, [&] { benchmark::DoNotOptimize(rig.host->renderCycle(kFrames)); });
    }
    report(state, timed);
}
BENCHMARK(BM_RenderBlockLimiter)->UseManualTime();

// The MIDI sequencer looping a song of sixteenth notes on all 16 channels
// for 64 beats, with a controller move per beat on each: about 700 events a
// second at 120 beats per minute. Its lines are dropped.
void BM_MIDISequencerCycle(benchmark::State& state) {
    platform::LineCapture lines;
    auto song = zov::MIDISequence::make<zov::MIDISequence16>();
    for (int step = 0; step < 64 * 4; ++step) {
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            song->createNoteEvent(step / 4.0, channel, static_cast<std::uint8_t>(36 + channel + step % 24), 100, 0,
                                  0.2f);
            if (step % 4 == 0) {
                song->createControllerEvent(step / 4.0, channel, 74, static_cast<std::uint8_t>(step % 128));
            }
        }
    }
    auto sequencer = zov::AUMIDIMonitor::create<zov::AUMIDISequencer>();
    sequencer->loadSequence(song->getMusicSequence());
    sequencer->setIsLooping(true);
    sequencer->start(kFrames);
    std::int64_t time = kFrames;
    std::int64_t events = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto* event = sequencer->process(time, kFrames); event != nullptr; event = event->head.next) {
            ++events;
        }
        time += kFrames;
    }
    report(state, std::chrono::steady_clock::now() - start);
    state.counters["events/cycle"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MIDISequencerCycle);

}  // namespace
