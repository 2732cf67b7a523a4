// Cost of one 512-frame stereo cycle at 48 kHz (budget: 10.67 ms) through the
// container's audio engine: a player playing a file, the effect's audio unit
// with its output limiter on, the main mixer and the output, rendered
// offline; once with a 48 kHz file, once with a 44.1 kHz file (the demo
// loops' rate), which the mixer resamples. Beside it the unit alone through
// a test host, so that `x_unit` shows what the engine adds.
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_player_node.h"
#include "platform/audioengine/av_audio_unit.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "tests/host/sandbox.h"
#include "tests/host/test_host.h"
#include "unit/parameter_addresses.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

namespace ae = platform::audioengine;
using namespace platform::audiounit;

constexpr AUAudioFrameCount kFrames = 512;
constexpr double kRate = 48000.0;
// One cycle lasts 512 / 48000 s, so this is about 10,666,667 ns: the time a real-time host would
// have for it.
constexpr double kBudgetNanos = 1e9 * kFrames / kRate;

// The sandbox, and the files to play in it: ten seconds of two sines at each rate.
struct Files {
    // The body can already write into the sandbox: `box`, though declared last, is constructed
    // before the constructor body runs.
    Files() {
        for (const double rate : {44100.0, 48000.0}) {
            writeSine(rate);
        }
    }

    // The rate is cut to an integer, so 44100.0 gives "44100.wav"; writer and reader both get the
    // path here and so agree on it.
    std::filesystem::path file(double rate) const { return box.root / (std::to_string(static_cast<int>(rate)) + ".wav"); }

    // Ten seconds are built in memory first, 441000 frames at 44.1 kHz. The channels get different
    // tones, 440 and 660 Hz, at half of full scale.
    void writeSine(double rate) const {
        const auto frames = static_cast<AUAudioFrameCount>(10 * rate);
        const auto format = *AVAudioFormat::standardFormat(rate, 2);
        auto buffer = AVAudioPCMBuffer::create(format, frames);
        for (AUAudioFrameCount n = 0; n < frames; ++n) {
            buffer->floatChannelData()[0][n] = 0.5f * static_cast<float>(std::sin(6.283185307 * 440.0 * n / rate));
            buffer->floatChannelData()[1][n] = 0.5f * static_cast<float>(std::sin(6.283185307 * 660.0 * n / rate));
        }
        // `frames` was only the size asked for at creation; the length marks how many of them hold
        // audio to be written.
        buffer->setFrameLength(frames);
        const auto out = ae::AVAudioFile::forWriting(platform::foundation::URL::fileURL(file(rate).string()),
                                                     {{ae::AVSampleRateKey, rate}, {ae::AVNumberOfChannelsKey, 2},
                                                      {ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
        // Without its file a run would measure nothing useful, so any failure to open, write or
        // close ends the process.
        if (!out || !out->write(*buffer) || !out->close()) {
            std::abort();
        }
    }

    zov::test::Sandbox box;
};

// Built on the first call and shared by every benchmark, so the two files are written once per
// process.
Files& sandbox() {
    static Files files;
    return files;
}

const AudioComponentDescription kUnit{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0};

std::shared_ptr<zov::Riv_Eriruz_Erazudare_AudioUnit> makeUnit() {
    // Called for its side effect: the sandbox has to exist before the unit is created.
    sandbox();
    auto unit = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnit);
    unit->parameterTree()->parameterWithAddress(zov::kFinalLimiter)->setValue(1.0f);
    return unit;
}

void drain() { platform::dispatch::RunLoop::main().runUntilIdle(); }

// Declared ahead because `report` divides by it, while its definition needs `makeUnit` and `drain`
// only.
double unitNanos();

void report(benchmark::State& state, std::chrono::steady_clock::duration timed) {
    // The floor of 1 keeps the division defined when no iteration was run.
    const double perCycle = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(timed).count()) /
                            static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // 1.25 here means a cycle costs a quarter more than the unit alone. The first call runs the
    // reference measurement, which cannot leak into `timed`, as that was taken before the call.
    state.counters["x_unit"] = perCycle / unitNanos();
    state.counters["budget_%"] = 100.0 * perCycle / kBudgetNanos;
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The unit alone through a test host, nanoseconds per cycle; measured once.
double unitNanos() {
    static const double nanos = [] {
        platform::LineCapture lines;
        auto unit = makeUnit();
        zov::test::TestHost host(unit, zov::test::TestHost::Setup{.maximumFrames = kFrames});
        host.setInputLoop({std::vector<float>(48000, 0.25f), std::vector<float>(48000, -0.25f)});
        drain();
        double best = 1e30;
        // The fastest of five rounds of 1000 cycles counts, so a round disturbed by other work on
        // the machine does not raise the reference.
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 1000; ++i) {
                benchmark::DoNotOptimize(host.renderCycle(kFrames));
            }
            best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / 1000.0);
        }
        drain();
        return best;
    }();
    return nanos;
}

void BM_UnitAlone(benchmark::State& state) {
    platform::LineCapture lines;
    auto unit = makeUnit();
    zov::test::TestHost host(unit, zov::test::TestHost::Setup{.maximumFrames = kFrames});
    host.setInputLoop({std::vector<float>(48000, 0.25f), std::vector<float>(48000, -0.25f)});
    drain();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(host.renderCycle(kFrames));
    }
    // This sets a mean over all iterations against the best round in `unitNanos`, so `x_unit`
    // tends to lie slightly above 1 even here.
    report(state, std::chrono::steady_clock::now() - start);
    drain();
}
BENCHMARK(BM_UnitAlone);

// Arg: the file's sample rate.
void BM_EngineCycle(benchmark::State& state) {
    platform::LineCapture lines;
    const double rate = static_cast<double>(state.range(0));
    auto unit = makeUnit();
    ae::AVAudioEngine engine;
    engine.enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline, *AVAudioFormat::standardFormat(kRate, 2),
                                     kFrames);
    auto player = std::make_shared<ae::AVAudioPlayerNode>();
    auto node = std::make_shared<ae::AVAudioUnit>(unit);
    engine.attach(player);
    engine.attach(node);
    const auto file = ae::AVAudioFile::forReading(platform::foundation::URL::fileURL(sandbox().file(rate).string()));
    // Both connections carry the file's format, so a 44.1 kHz file reaches the mixer unconverted;
    // 512 output frames then take about 470 frames from the player.
    engine.connect(player, node, file->processingFormat());
    engine.connect(node, engine.mainMixerNode(), file->processingFormat());
    // At 48 kHz the 2000 s last for 187,500 cycles; a run beyond that would time a player with
    // nothing left to play.
    for (int pass = 0; pass < 200; ++pass) {  // 2000 s, more than any run renders
        player->scheduleFile(file, std::nullopt);
    }
    engine.startAndReturnError();
    player->play();
    auto buffer = AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(kRate, 2), kFrames);
    // Work the setup left on the main loop runs now, before the clock starts.
    drain();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.renderOffline(kFrames, *buffer));
    }
    report(state, std::chrono::steady_clock::now() - start);
    engine.stop();
    drain();
}
BENCHMARK(BM_EngineCycle)->Arg(48000)->Arg(44100);

}  // namespace
