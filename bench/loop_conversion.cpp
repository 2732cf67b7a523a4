// What a player costs to loop a long file whose rate is not the one it
// feeds: 590 s of stereo at 48 kHz (a player holds at most 600 s) played at
// 44.1 kHz, as the container's player plays a person's own loop when the
// effect arrived before the first file. For each of three passes: how long
// scheduling it takes, the processor time of all the process's threads
// meanwhile, and the process's resident memory at its peak while it is
// scheduled and afterwards, above what it held with the file decoded.
// Rendered by hand, a pass's conversion is made whole before its scheduling
// returns; in real time, scheduling returns once the player's lead of it is
// made. Beside them, what decoding the file took.
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_player_node.h"
#include "platform/line_sink.h"
#include "tests/host/sandbox.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace ae = platform::audioengine;
using namespace platform::audiounit;

constexpr double kFileRate = 48000.0;
constexpr double kPlayerRate = 44100.0;
constexpr int kSeconds = 590;
constexpr double kMiB = 1024.0 * 1024.0;

// The process's resident memory now and at its peak since the last reset, from /proc/self/status.
struct Resident {
    double now = 0.0;
    double peak = 0.0;
};

Resident resident() {
    std::ifstream status("/proc/self/status");
    Resident r;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) r.now = std::stod(line.substr(6)) * 1024.0;
        if (line.starts_with("VmHWM:")) r.peak = std::stod(line.substr(6)) * 1024.0;
    }
    return r;
}

// The peak starts again from what is resident now.
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    if (!clear.flush()) {
        std::abort();
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of every thread of the process so far: a conversion made
// on another thread counts too.
double processorSeconds() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        std::abort();
    }
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The loop, written once: two sines, 16 bits, as a person's recording would be.
const std::string& loopPath() {
    static zov::test::Sandbox box;
    static const std::string path = [] {
        const std::string file = (box.root / "loop.wav").string();
        const auto format = *AVAudioFormat::standardFormat(kFileRate, 2);
        const auto out = ae::AVAudioFile::forWriting(platform::foundation::URL::fileURL(file),
                                                     {{ae::AVSampleRateKey, kFileRate}, {ae::AVNumberOfChannelsKey, 2},
                                                      {ae::AVLinearPCMBitDepthKey, 16}});
        auto second = AVAudioPCMBuffer::create(format, static_cast<AUAudioFrameCount>(kFileRate));
        for (int s = 0; s < kSeconds && out; ++s) {
            for (AUAudioFrameCount n = 0; n < second->frameCapacity(); ++n) {
                const double t = s + n / kFileRate;
                second->floatChannelData()[0][n] = 0.4f * static_cast<float>(std::sin(6.283185307 * 220.0 * t));
                second->floatChannelData()[1][n] = 0.4f * static_cast<float>(std::sin(6.283185307 * 330.0 * t));
            }
            second->setFrameLength(second->frameCapacity());
            if (!out->write(*second)) {
                std::abort();
            }
        }
        if (!out || !out->close()) {
            std::abort();
        }
        return file;
    }();
    return path;
}

// Arg: 1 to render by hand, 0 for real time.
void BM_LoopPasses(benchmark::State& state) {
    platform::LineCapture lines;
    const bool byHand = state.range(0) != 0;
    for (auto _ : state) {
        const auto file = ae::AVAudioFile::forReading(platform::foundation::URL::fileURL(loopPath()));
        resetPeak();
        const Resident before = resident();
        auto start = std::chrono::steady_clock::now();
        if (!file || !file->samples()) {
            std::abort();
        }
        state.counters["decode_s"] = secondsSince(start);
        state.counters["decode_peak_MiB"] = (resident().peak - before.now) / kMiB;
        const double decoded = resident().now;
        {
            ae::AVAudioEngine engine;
            if (byHand && !engine.enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline,
                                                            *AVAudioFormat::standardFormat(kFileRate, 2), 512)) {
                std::abort();
            }
            auto player = std::make_shared<ae::AVAudioPlayerNode>();
            engine.attach(player);
            engine.connect(player, engine.mainMixerNode(), *AVAudioFormat::standardFormat(kPlayerRate, 2));
            for (int pass = 1; pass <= 3; ++pass) {
                resetPeak();
                start = std::chrono::steady_clock::now();
                const double processor = processorSeconds();
                player->scheduleFile(file, std::nullopt);
                const std::string name = "pass" + std::to_string(pass);
                state.counters[name + "_s"] = secondsSince(start);
                state.counters[name + "_cpu_s"] = processorSeconds() - processor;
                state.counters[name + "_peak_MiB"] = (resident().peak - decoded) / kMiB;
                state.counters[name + "_held_MiB"] = (resident().now - decoded) / kMiB;
            }
            player->stop();
        }
    }
}
BENCHMARK(BM_LoopPasses)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
