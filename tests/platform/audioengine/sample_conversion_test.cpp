// What a conversion of samples to another rate makes of their edges, where
// a player plays it pass after pass.

#include "platform/audioengine/sample_conversion.h"
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_player_node.h"
#include "platform/line_sink.h"
#include "tests/support/audio_files.h"
#include "tests/support/noise.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace sample_conversion {

// Calls of the converter that succeed before one fails; never, below 0.
std::atomic<int> callsBeforeFailure{-1};
// What it fails with: libsamplerate's code for memory that ran out.
constexpr int kFailure = 1;

}  // namespace sample_conversion

// libsamplerate's converter, as this program sees it: the library's own,
// unless a test has it fail, as the library does where memory runs out.
extern "C" int src_process(SRC_STATE* state, SRC_DATA* data) {
    using Process = int (*)(SRC_STATE*, SRC_DATA*);
    static const auto library = reinterpret_cast<Process>(::dlsym(RTLD_NEXT, "src_process"));
    int left = sample_conversion::callsBeforeFailure.load();
    while (left >= 0 && !sample_conversion::callsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0 ? sample_conversion::kFailure : library(state, data);
}

namespace sample_conversion {

namespace ae = platform::audioengine;

// `periods` times the same `frames` of noise on each of `channels`.
std::shared_ptr<const ae::AudioSamples> repeatedNoise(double rate, std::uint32_t channels, std::int64_t frames,
                                                      int periods) {
    auto samples = std::make_shared<ae::AudioSamples>(ae::AudioSamples{
        rate, channels, frames * periods, std::vector<float>(static_cast<std::size_t>(frames * periods) * channels)});
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::int64_t n = 0; n < frames * periods; ++n) {
            samples->channel(c)[n] = 0.5f * zov::test::noiseAt(c, static_cast<std::uint64_t>(n % frames));
        }
    }
    return samples;
}

// A loop converted once is played pass after pass. Its seam sounds as the
// loop's own frames looped at their rate and then converted: the pass's
// last frames lead into its first as the middle pass of three converted
// together does, frame for frame. Converted as if silence came before and
// after, each end rang against nothing for the sinc filter's reach: noise
// at 0.5 was off at the seam by up to 0.38 from 8 kHz, 0.28 from 22.05 kHz
// and 0.065 from 48 kHz.
TEST(SampleConversion, APassLeadsIntoTheNextAsTheLoopDoesAtItsOwnRate) {
    struct Case {
        double rate;
        std::uint32_t channels;
        double playerRate;
    };
    const Case cases[] = {
        {8000.0, 1, 44100.0},  {22050.0, 2, 44100.0},  {48000.0, 2, 44100.0}, {96000.0, 2, 44100.0},
        {192000.0, 2, 44100.0}, {48000.0, 6, 44100.0}, {44100.0, 2, 48000.0}, {768000.0, 2, 8000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(std::lround(c.rate)) + " Hz, " + std::to_string(c.channels) + " channels, to " +
                     std::to_string(std::lround(c.playerRate)) + " Hz");
        // A tenth of a second: a whole number of frames at both rates.
        const auto period = static_cast<std::int64_t>(c.rate / 10.0);
        const auto loop = ae::convertSamples(repeatedNoise(c.rate, c.channels, period, 1), 0, period, c.playerRate, 2);
        const auto three = ae::convertSamples(repeatedNoise(c.rate, c.channels, period, 3), 0, period * 3, c.playerRate, 2);
        ASSERT_TRUE(loop && three);
        const auto frames = static_cast<std::int64_t>(c.playerRate / 10.0);
        ASSERT_EQ(loop->frames, frames);
        ASSERT_EQ(three->frames, frames * 3);
        for (std::uint32_t channel = 0; channel < 2; ++channel) {
            double worst = 0.0;
            std::int64_t at = 0;
            for (std::int64_t n = 0; n < frames; ++n) {
                const double off = std::fabs(loop->channel(channel)[n] - three->channel(channel)[frames + n]);
                if (off > worst) {
                    worst = off;
                    at = n;
                }
            }
            EXPECT_LT(worst, 1e-5) << "channel " << channel << ", frame " << at << " of " << frames;
        }
    }
}

// The render thread plays what a conversion has made while the rest is
// being made on another thread: every frame below made(), read as soon as
// it is said to be made, holds what it holds once the conversion is whole.
TEST(SampleConversionAcrossThreads, WhatIsSaidToBeMadeIsSeenWholeOnAnotherThread) {
    const std::int64_t frames = 96000;
    const auto source = repeatedNoise(96000.0, 2, frames, 1);
    const auto whole = ae::convertSamples(source, 0, frames, 44100.0, 2);
    const auto conversion = ae::SampleConversion::make(source, 0, frames, 44100.0, 2);
    ASSERT_TRUE(whole && conversion);
    std::thread maker([&] {
        while (conversion->makePiece()) {
        }
    });
    std::int64_t seen = 0;
    std::int64_t differing = 0;
    while (seen < whole->frames) {
        const std::int64_t made = conversion->made();
        if (made == seen) {
            std::this_thread::yield();
            continue;
        }
        for (std::uint32_t c = 0; c < 2; ++c) {
            for (std::int64_t n = seen; n < made; ++n) {
                differing += conversion->samples().channel(c)[n] != whole->channel(c)[n] ? 1 : 0;
            }
        }
        seen = made;
    }
    maker.join();
    EXPECT_EQ(differing, 0);
}

// Looped, a file of a few frames, or of one, is what it holds at every
// frame, however few frames it makes at the player's rate.
TEST(SampleConversion, AFewFramesOfOneValueStayThatValue) {
    for (const std::int64_t frames : {1, 3, 100}) {
        for (const double playerRate : {44100.0, 768000.0}) {
            SCOPED_TRACE(std::to_string(frames) + " frames to " + std::to_string(std::lround(playerRate)) + " Hz");
            const auto value = std::make_shared<ae::AudioSamples>(ae::AudioSamples{
                48000.0, 2, frames, std::vector<float>(static_cast<std::size_t>(frames) * 2, 0.5f)});
            const auto converted = ae::convertSamples(value, 0, frames, playerRate, 2);
            ASSERT_TRUE(converted);
            EXPECT_EQ(converted->frames, std::llround(static_cast<double>(frames) * playerRate / 48000.0));
            for (std::uint32_t c = 0; c < 2; ++c) {
                for (std::int64_t n = 0; n < converted->frames; ++n) {
                    ASSERT_NEAR(converted->channel(c)[n], 0.5f, 1e-4) << "frame " << n;
                }
            }
        }
    }
}

// Should the converter fail, a line says which file could not be
// converted and why; what it had made plays, and the rest is silence (as
// it was before, but without a word).
TEST(SampleConversion, AFailureOfTheConverterIsSaidAndTheRestIsSilent) {
    zov::test::TempDir dir;
    zov::test::writeAudioFile(dir / "loop.wav", *repeatedNoise(48000.0, 2, 48000, 1),
                              {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
    const auto file = ae::AVAudioFile::forReading(platform::foundation::URL::fileURL((dir / "loop.wav").string()));
    ASSERT_TRUE(file);
    const auto format = *platform::audiounit::AVAudioFormat::standardFormat(44100.0, 2);
    ae::AVAudioEngine engine;
    ASSERT_TRUE(engine.enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline, format, 512));
    auto player = std::make_shared<ae::AVAudioPlayerNode>();
    engine.attach(player);
    engine.connect(player, engine.mainMixerNode(), format);
    platform::LineCapture lines;
    callsBeforeFailure = 2;
    player->scheduleFile(file, std::nullopt);
    const int left = callsBeforeFailure.exchange(-1);
    ASSERT_EQ(left, -1) << "the converter failed";
    // With the reason in libsamplerate's words.
    const auto said = lines.take();
    ASSERT_EQ(said.size(), 1u);
    const std::string head = "AVAudioPlayerNode: ERROR: The file '" + file->url().path() +
                             "' cannot be converted to the player's 44100 Hz: ";
    const std::string tail = "; the rest of it plays as silence.";
    EXPECT_TRUE(said[0].starts_with(head) && said[0].ends_with(tail) && said[0].size() > head.size() + tail.size())
        << said[0];
    ASSERT_TRUE(engine.startAndReturnError());
    player->play();
    const auto out = zov::test::renderOfflineSamples(engine, 44100);
    EXPECT_GT(zov::test::rms(std::span(out.channel(0), 2048)), 0.1) << "what was made before";
    EXPECT_EQ(zov::test::rms(std::span(out.channel(0) + 40000, 4100)), 0.0) << "the rest";
}

}  // namespace sample_conversion
