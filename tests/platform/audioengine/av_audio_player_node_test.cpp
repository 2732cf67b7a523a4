// A player looping a file whose rate or channels are not those it feeds,
// in real time: the engine's sound goes into a file, paced as a sound card
// pulls it, and the test waits on the player's completions.

#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_player_node.h"
#include "platform/audioengine/sample_conversion.h"
#include "tests/support/audio_files.h"
#include "tests/support/event.h"
#include "tests/support/noise.h"
#include "tests/support/process_usage.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace player_in_real_time {

namespace ae = platform::audioengine;
using platform::audiounit::AVAudioFormat;
using platform::foundation::URL;

// `seconds` of noise on each of `channels` at `rate`: no frame of it is silent,
// and no stretch of it is found twice.
ae::AudioSamples noise(double rate, std::uint32_t channels, double seconds) {
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    ae::AudioSamples samples{rate, channels, frames, std::vector<float>(static_cast<std::size_t>(frames) * channels)};
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::int64_t n = 0; n < frames; ++n) {
            samples.channel(c)[n] = 0.2f * zov::test::noiseAt(c, static_cast<std::uint64_t>(n));
        }
    }
    return samples;
}

// Where `part` (a stretch of every channel) ends in `sound`, searched from
// `from` on; -1 where it is not there.
std::int64_t endOf(const ae::AudioSamples& sound, const ae::AudioSamples& part, std::int64_t partFirst,
                   std::int64_t count, std::int64_t from) {
    for (std::int64_t at = from; at + count <= sound.frames; ++at) {
        bool same = true;
        for (std::uint32_t c = 0; c < sound.channels && same; ++c) {
            same = std::equal(part.channel(c) + partFirst, part.channel(c) + partFirst + count, sound.channel(c) + at);
        }
        if (same) {
            return at + count;
        }
    }
    return -1;
}

// The engine plays into a file of its own, a player attached to it.
class PlayerInRealTime : public testing::Test {
protected:
    PlayerInRealTime() {
        ae::AudioOutputSettings::setCurrent({ae::AudioOutputDestination::file, (dir / "played.wav").string()});
        engine.attach(player);
    }
    ~PlayerInRealTime() override { ae::AudioOutputSettings::setCurrent({}); }

    std::shared_ptr<ae::AVAudioFile> file(const std::string& name, const ae::AudioSamples& samples) {
        zov::test::writeAudioFile(dir / name, samples,
                                  {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
        return ae::AVAudioFile::forReading(URL::fileURL((dir / name).string()));
    }

    // What the engine played, once it is stopped and the handlers that it
    // called (which set the test's events) have returned.
    ae::AudioSamples played() {
        engine.stop();
        engine.waitForCompletionHandlers();
        EXPECT_GT(ae::finishOutputFile().frames, 0);
        return zov::test::readAudioFile(dir / "played.wav");
    }

    zov::test::TempDir dir;
    ae::AVAudioEngine engine;
    std::shared_ptr<ae::AVAudioPlayerNode> player = std::make_shared<ae::AVAudioPlayerNode>();
};

// A loop at a rate other than the player's is converted once, ahead of the
// player, and each pass plays what the first had: the second pass follows
// the first at once, its frames the file's first frames converted, however
// long the conversion takes. Here it takes longer than the player's head
// start of a pass (kPlayerCompletionLeadSeconds), as the conversion of a
// long loop at a usual rate does: a short loop of 5.1 channels at the
// highest rate a player takes, so that the test is quick.
TEST_F(PlayerInRealTime, ALoopStartsOverWithoutAGapHoweverLongItsConversionTakes) {
    const auto loop = file("loop.wav", noise(768000.0, 6, 2.0));
    ASSERT_TRUE(loop);
    const auto converted = ae::convertSamples(loop->samples(), 0, loop->length(), 48000.0, 2);
    ASSERT_TRUE(converted);
    engine.connect(player, engine.mainMixerNode(), *AVAudioFormat::standardFormat(48000.0, 2));
    zov::test::Event secondConsumed;
    player->scheduleFile(loop, std::nullopt, [&] {
        player->scheduleFile(loop, std::nullopt, [&] { secondConsumed.set(); });
    });
    ASSERT_TRUE(engine.startAndReturnError());
    player->play();
    ASSERT_TRUE(secondConsumed.wait());
    const auto sound = played();
    ASSERT_EQ(sound.channels, 2u);

    // The seam: where the first pass's last frames end.
    const std::int64_t frames = converted->frames;
    const std::int64_t seam = endOf(sound, *converted, frames - 256, 256, 0);
    ASSERT_GE(seam, frames) << "the first pass is played to its end";
    // The second pass was consumed: it played up to the lead before its end.
    const std::int64_t lead = static_cast<std::int64_t>(ae::kPlayerCompletionLeadSeconds * 48000.0);
    const std::int64_t after = std::min(sound.frames - seam, frames);
    ASSERT_GE(after, frames - lead - 512);
    std::int64_t silent = 0;
    while (silent < after && sound.channel(0)[seam + silent] == 0.0f && sound.channel(1)[seam + silent] == 0.0f) {
        ++silent;
    }
    EXPECT_EQ(silent, 0) << "frames of silence at the seam, where the loop has none";
    for (std::uint32_t c = 0; c < 2; ++c) {
        EXPECT_TRUE(std::equal(converted->channel(c), converted->channel(c) + after, sound.channel(c) + seam))
            << "channel " << c << ": the second pass is the file converted, from its first frame";
    }
}

// Stopped while its loop is still being converted, or given another loop
// to convert meanwhile, round after round: once stopped, the player holds
// no conversion and runs no thread of its own, and its sound goes on.
TEST_F(PlayerInRealTime, StopsAndOtherLoopsWhileConvertingLeaveNothingBehind) {
    // Each takes seconds to convert, 11 MiB once converted.
    const auto first = file("first.wav", noise(96000.0, 2, 30.0));
    const auto second = file("second.wav", noise(22050.0, 1, 30.0));
    ASSERT_TRUE(first && first->samples() && second && second->samples());
    engine.connect(player, engine.mainMixerNode(), *AVAudioFormat::standardFormat(48000.0, 2));
    ASSERT_TRUE(engine.startAndReturnError());
    const auto threadsBefore = zov::test::threadIds();
    const auto before = zov::test::processUsage();
    for (int round = 0; round < 5; ++round) {
        player->scheduleFile(round % 2 == 0 ? first : second, std::nullopt);
        player->play();
        player->scheduleFile(round % 2 == 0 ? second : first, std::nullopt);
        player->stop();
    }
    engine.waitForCompletionHandlers();  // what the player dropped is let go of there
    // The converter's thread ends after the piece it is making, and lets go
    // of that conversion first: what the process holds is read once no
    // thread that came since is left. (Its count is no sign of that: it can
    // be back to what it was while the converter still runs, where a thread
    // that was there before has ended meanwhile.)
    EXPECT_TRUE(zov::test::waitFor([&] { return std::ranges::includes(threadsBefore, zov::test::threadIds()); }))
        << "the player's converter thread still runs";
    const auto after = zov::test::processUsage();
    std::printf("threads %ld -> %ld, allocated %.1f -> %.1f MiB\n", before.threads, after.threads,
                static_cast<double>(before.allocatedBytes) / (1 << 20), static_cast<double>(after.allocatedBytes) / (1 << 20));
    EXPECT_LT(static_cast<double>(after.allocatedBytes) - static_cast<double>(before.allocatedBytes), 6.0 * (1 << 20))
        << "ten conversions of 11 MiB each were started";

    // A pass of the second loop plays from its first frame: 1.5 s of it,
    // consumed once 0.5 s has played.
    const auto converted = ae::convertSamples(second->samples(), 0, 33075, 48000.0, 2);
    ASSERT_TRUE(converted);
    zov::test::Event consumed;
    player->scheduleSegment(second, 0, 33075, std::nullopt, [&] { consumed.set(); });
    player->play();
    ASSERT_TRUE(consumed.wait());
    const auto sound = played();
    EXPECT_GT(endOf(sound, *converted, 0, 24000, 0), 0);
}

}  // namespace player_in_real_time
