// A player that loops a file itself: every pass starts on the frame after
// the one before, however short the file and however the cycles fall, with
// no handler in between; the handler hears of each pass, and of the one a
// stop drops.

#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_player_node.h"
#include "platform/audioengine/sample_conversion.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/audio_files.h"
#include "tests/support/noise.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace player_loop {

namespace ae = platform::audioengine;
using platform::audiounit::AVAudioFormat;
using platform::audiounit::AVAudioPCMBuffer;
using platform::foundation::URL;

AVAudioFormat stereo(double rate) { return *AVAudioFormat::standardFormat(rate, 2); }

// `frames` of noise on two channels: no frame of it is silent.
ae::AudioSamples noise(double rate, std::int64_t frames) {
    ae::AudioSamples samples{rate, 2, frames, std::vector<float>(static_cast<std::size_t>(frames) * 2)};
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::int64_t n = 0; n < frames; ++n) {
            samples.channel(c)[n] = 0.2f * zov::test::noiseAt(c, static_cast<std::uint64_t>(n)) + 0.5f;
        }
    }
    return samples;
}

// An engine rendering by hand at 48 kHz, a player attached.
class PlayerLoop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline, stereo(48000.0), 512));
        engine.attach(player);
    }

    std::shared_ptr<ae::AVAudioFile> file(const std::string& name, const ae::AudioSamples& samples) {
        zov::test::writeAudioFile(dir / name, samples, {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
        return ae::AVAudioFile::forReading(URL::fileURL((dir / name).string()));
    }

    zov::test::TempDir dir;
    ae::AVAudioEngine engine;
    std::shared_ptr<ae::AVAudioPlayerNode> player = std::make_shared<ae::AVAudioPlayerNode>();
};

// Loops from one frame to longer than a cycle and than the lead of a report,
// at the player's rate and at another, rendered in cycles of 512 frames and
// of odd lengths: what plays is the loop (converted, where it must be) over
// and over from the first frame, with not one frame missing. Each pass is
// reported once no more than the lead is left of it (a short one as it
// starts), and the stop reports one more; rendering allocates nothing.
TEST_F(PlayerLoop, EveryPassStartsOnTheFrameAfterTheOneBefore) {
    struct Case {
        std::int64_t frames;
        double rate;
    };
    const std::int64_t lead = static_cast<std::int64_t>(ae::kPlayerCompletionLeadSeconds * 48000.0);
    for (const Case c : {Case{1, 48000.0}, Case{2, 48000.0}, Case{7, 48000.0}, Case{480, 48000.0},
                         Case{512, 48000.0}, Case{513, 48000.0}, Case{lead + 300, 48000.0}, Case{441, 44100.0},
                         Case{3, 96000.0}}) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(static_cast<int>(c.rate)) + " Hz");
        const auto samples = noise(c.rate, c.frames);
        const auto loop = file("loop" + std::to_string(c.frames) + ".wav", samples);
        ASSERT_TRUE(loop);
        const auto converted = c.rate == 48000.0 ? loop->samples()
                                                 : ae::convertSamples(loop->samples(), 0, c.frames, 48000.0, 2);
        ASSERT_TRUE(converted);
        const std::int64_t period = converted->frames;
        engine.connect(player, engine.mainMixerNode(), stereo(48000.0));
        std::atomic<std::int64_t> reported{0};
        player->scheduleFile(loop, std::nullopt, ae::AVAudioPlayerNodeSchedulingOptions::loops, [&] { ++reported; });
        std::atomic<int> after{0};
        player->scheduleFile(loop, std::nullopt, [&] { ++after; });
        ASSERT_TRUE(engine.startAndReturnError());
        player->play();

        const std::int64_t total = 3 * lead + 4 * period;
        std::vector<std::vector<float>> out(2);
        for (auto& channel : out) {
            channel.reserve(static_cast<std::size_t>(total));
        }
        auto buffer = AVAudioPCMBuffer::create(stereo(48000.0), 512);
        engine.renderOffline(512, *buffer);  // the first cycle: what runs once is made
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            out[ch].assign(buffer->floatChannelData()[ch], buffer->floatChannelData()[ch] + 512);
        }
        std::int64_t rendered = 512;
        {
            zov::test::AllocationCounter counter;
            for (int cycle = 0; rendered < total; ++cycle) {
                const auto frames = static_cast<std::uint32_t>(std::min<std::int64_t>(cycle % 2 == 0 ? 301 : 512,
                                                                                      total - rendered));
                ASSERT_EQ(engine.renderOffline(frames, *buffer), ae::AVAudioEngineManualRenderingStatus::success);
                for (std::uint32_t ch = 0; ch < 2; ++ch) {
                    out[ch].insert(out[ch].end(), buffer->floatChannelData()[ch], buffer->floatChannelData()[ch] + frames);
                }
                rendered += frames;
            }
            EXPECT_EQ(counter.count(), 0u) << "rendering a loop allocates nothing";
        }
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            std::int64_t wrong = 0;
            std::int64_t firstWrong = -1;
            for (std::int64_t n = 0; n < total; ++n) {
                if (out[ch][static_cast<std::size_t>(n)] != converted->channel(ch)[n % period]) {
                    firstWrong = firstWrong < 0 ? n : firstWrong;
                    ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << "channel " << ch << ": frames that are not the loop's, the first at " << firstWrong;
        }
        engine.waitForCompletionHandlers();
        // Passes that have come to their last `lead` frames, or started where
        // they are no longer.
        const std::int64_t consumed = period <= lead ? (total + period - 1) / period : (total + lead) / period;
        EXPECT_EQ(reported.load(), consumed);
        EXPECT_EQ(after.load(), 0) << "what comes after a loop is never reached";
        player->stop();
        engine.waitForCompletionHandlers();
        EXPECT_EQ(reported.load(), consumed + 1) << "the pass that the stop dropped is reported";
        EXPECT_EQ(after.load(), 1) << "and what was scheduled after it, dropped too";
        engine.stop();
    }
}

// Paused, a loop holds its place; played again it goes on from there, and
// a stop ends it for good: what plays next is what is scheduled next.
TEST_F(PlayerLoop, PauseHoldsTheLoopAndStopEndsIt) {
    const auto samples = noise(48000.0, 100);
    const auto loop = file("loop.wav", samples);
    const auto other = file("other.wav", noise(48000.0, 5000));
    engine.connect(player, engine.mainMixerNode(), stereo(48000.0));
    player->scheduleFile(loop, std::nullopt, ae::AVAudioPlayerNodeSchedulingOptions::loops);
    ASSERT_TRUE(engine.startAndReturnError());
    player->play();
    const auto first = zov::test::renderOfflineSamples(engine, 250);
    player->pause();
    EXPECT_EQ(zov::test::rms({zov::test::renderOfflineSamples(engine, 512).channel(0), 512}), 0.0);
    player->play();
    const auto resumed = zov::test::renderOfflineSamples(engine, 1);
    EXPECT_EQ(first.channel(0)[249], samples.channel(0)[49]);
    EXPECT_EQ(resumed.channel(0)[0], samples.channel(0)[50]) << "on from where it paused";

    player->stop();
    player->scheduleFile(other, std::nullopt);
    player->play();
    const auto after = zov::test::renderOfflineSamples(engine, 6000);
    EXPECT_EQ(after.channel(0)[0], other->samples()->channel(0)[0]);
    EXPECT_EQ(zov::test::rms({after.channel(0) + 5000, 1000}), 0.0) << "the loop does not come back";
}

}  // namespace player_loop
