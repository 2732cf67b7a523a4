// What a host pays for the whole audio unit beside what its chorus costs,
// measured the same way in one process: 512-frame stereo blocks of noise at
// 48 kHz, the same noise pulled fresh on every cycle, settings at their
// defaults (the unit's are four voices), CPU time per stereo frame.
//
// - chorus: the chorus module at four voices, its table defaults otherwise,
//   rendering from input buffers into output buffers of its own;
// - chorus at the unit's settings: the same module set as the unit's kernel
//   sets it (its defaults through the host's parameter mapping);
// - kernel: the unit's kernel adapter as the render block calls it (pull,
//   buffer checks, the event walk, input copied to output, the chorus);
// - unit: the unit's render block as a host calls it, into the host's own
//   output buffers or in place.
//
// Repeated and interleaved in random order; the table at the end gives the
// medians and each one's ratio to the chorus module.
#include "bench/chorus_run.h"
#include "bench/frame_counters.h"
#include "bench/interleaved_medians.h"
#include "platform/line_sink.h"
#include "tests/dsp/signals.h"
#include "tests/host/sandbox.h"
#include "tests/host/test_host.h"
#include "unit/parameter_addresses.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pa = platform::audiounit;
using zov::bench::countFrames;
using zov::test::TestHost;

constexpr pa::AUAudioFrameCount kFrames = 512;

const pa::AudioComponentDescription kUnit{pa::fourCharCode("aumf"), pa::fourCharCode("pvrq"),
                                          pa::fourCharCode("KVRM"), 2, 0};

// The unit behind a test host that plays one block of noise per channel
// over and over, its log lines dropped.
struct Rig {
    Rig() {
        static zov::test::Sandbox sandbox;
        unit = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnit);
        host = std::make_unique<TestHost>(unit, TestHost::Setup{.maximumFrames = kFrames});
        host->setInputLoop({zov::test::makeNoise(kFrames, 1), zov::test::makeNoise(kFrames, 2)});
        TestHost::drainMainQueue();
        lines.clear();
    }
    ~Rig() {
        host.reset();
        unit.reset();
        TestHost::drainMainQueue();
    }

    platform::LineCapture lines;
    std::shared_ptr<zov::Riv_Eriruz_Erazudare_AudioUnit> unit;
    std::unique_ptr<TestHost> host;
};

void chorusModule(benchmark::State& state) {
    zov::bench::chorus_run run(4, static_cast<int>(kFrames));
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(run.output());
    }
    countFrames(state, kFrames);
}

void chorusAtUnitSettings(benchmark::State& state) {
    zov::bench::chorus_run run(4, static_cast<int>(kFrames));
    {
        Rig rig;
        for (pa::AUParameterAddress a = zov::kFirstChorusParameter; a <= zov::kGainOut; ++a) {
            run.module().setParameter(static_cast<int>(a - zov::kFirstChorusParameter),
                                      rig.unit->kernelAdapter()->getParameterEx(static_cast<std::int32_t>(a)));
        }
    }
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(run.output());
    }
    countFrames(state, kFrames);
}

// The unit's own kernel adapter, called as the render block calls it, into
// output buffers of the bench's own.
void kernel(benchmark::State& state) {
    Rig rig;
    std::vector<float> left(kFrames), right(kFrames);
    const std::vector<float> noise[2] = {zov::test::makeNoise(kFrames, 1), zov::test::makeNoise(kFrames, 2)};
    const pa::AURenderPullInputBlock pull = [&noise](pa::AudioUnitRenderActionFlags*, const pa::AudioTimeStamp*,
                                                     pa::AUAudioFrameCount frames, std::int64_t,
                                                     pa::AudioBufferList* list) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            std::copy_n(noise[c].data(), frames, static_cast<float*>(list->mBuffers[c].mData));
        }
        return pa::noErr;
    };
    pa::AudioTimeStamp timestamp;
    timestamp.mFlags = pa::kAudioTimeStampSampleTimeValid;
    for (auto _ : state) {
        pa::AudioBufferList output;
        output.mNumberBuffers = 2;
        output.mBuffers[0] = {1, static_cast<std::uint32_t>(kFrames * sizeof(float)), left.data()};
        output.mBuffers[1] = {1, static_cast<std::uint32_t>(kFrames * sizeof(float)), right.data()};
        pa::AudioUnitRenderActionFlags flags = 0;
        benchmark::DoNotOptimize(
            rig.unit->kernelAdapter()->render(&flags, &timestamp, kFrames, 0, &output, nullptr, &pull, nullptr));
        timestamp.mSampleTime += kFrames;
        benchmark::DoNotOptimize(left.data());
    }
    countFrames(state, kFrames);
}

void unitRender(benchmark::State& state, TestHost::Output output) {
    Rig rig;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.host->renderCycle(kFrames, output));
    }
    countFrames(state, kFrames);
}

}  // namespace

int main(int argc, char** argv) {
    struct Row {
        const char* name;
        const char* label;
    };
    const Row rows[] = {
        {"chorus", "chorus module, 4 voices"},
        {"chorus_unit_settings", "chorus module, unit's settings"},
        {"kernel", "kernel adapter"},
        {"unit_own_output", "unit, host's output buffers"},
        {"unit_in_place", "unit, in place"},
    };
    benchmark::RegisterBenchmark(rows[0].name, chorusModule);
    benchmark::RegisterBenchmark(rows[1].name, chorusAtUnitSettings);
    benchmark::RegisterBenchmark(rows[2].name, kernel);
    benchmark::RegisterBenchmark(rows[3].name, unitRender, TestHost::Output::own);
    benchmark::RegisterBenchmark(rows[4].name, unitRender, TestHost::Output::inPlace);
    const auto medians = zov::bench::runInterleavedMedians(argc, argv);

    const double chorus = zov::bench::medianOf(medians, rows[0].name);
    std::printf("\nns per stereo frame, median; ratio = row / chorus module\n");
    std::printf("%-32s%10s%10s\n", "", "ns", "ratio");
    for (const Row& row : rows) {
        const double ns = zov::bench::medianOf(medians, row.name);
        std::printf("%-32s", row.label);
        zov::bench::printCell(ns, 10, 2);
        zov::bench::printCell(zov::bench::ratioOf(ns, chorus), 10, 2);
        std::printf("\n");
    }
}
