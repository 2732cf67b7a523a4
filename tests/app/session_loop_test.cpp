// A person's own demo loop of any length, down to one frame, starts over
// without a gap on both clocks, and the same --seed gives the same bytes.
// A loop shorter than a render cycle used to leave a hole in every cycle
// (32 frames of 512 for a loop of 10 ms), and one of 12 to 20 ms a hole at
// its first seam in about one offline run in ten.

#include "tests/app/application_run.h"
#include "tests/support/audio_files.h"
#include "tests/support/noise.h"
#include "tests/support/temp_dir.h"

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace session_loop {

namespace ae = platform::audioengine;
namespace fs = std::filesystem;
using testing::HasSubstr;

// `frames` of noise at 48 kHz on two channels, the rate of the session's
// file: no frame of it is silent, and it is played as it is.
ae::AudioSamples loopOf(std::int64_t frames) {
    ae::AudioSamples samples{48000.0, 2, frames, std::vector<float>(static_cast<std::size_t>(frames) * 2)};
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::int64_t n = 0; n < frames; ++n) {
            samples.channel(c)[n] = 0.2f * zov::test::noiseAt(c + 7, static_cast<std::uint64_t>(n)) + 0.5f;
        }
    }
    return samples;
}

// Frames of `sound` from `first` on that are not the loop's, the loop taken
// from its frame `offset`; the first of them in `firstWrong`.
std::int64_t framesNotTheLoops(const ae::AudioSamples& sound, const ae::AudioSamples& loop, std::int64_t offset,
                               std::int64_t& firstWrong) {
    std::int64_t wrong = 0;
    firstWrong = -1;
    for (std::int64_t n = 0; n < sound.frames; ++n) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            if (sound.channel(c)[n] != loop.channel(c)[(n + offset) % loop.frames]) {
                firstWrong = firstWrong < 0 ? n : firstWrong;
                ++wrong;
                break;
            }
        }
    }
    return wrong;
}

class PersonsLoop : public testing::Test {
protected:
    // The loop's folder of demo loops, the loop written into it.
    fs::path resourcesWith(const ae::AudioSamples& loop) {
        const auto file = dir / ("loop of " + std::to_string(loop.frames) + ".wav");
        zov::test::writeAudioFile(file, loop, {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
        return zov::test::demoLoopsOf(file);
    }

    // A session without the effect, so that the file holds the loop as it
    // is: it fails for the effect it missed, its sound kept.
    zov::test::AppRun playWithoutTheEffect(const fs::path& resources, const fs::path& out, bool offline,
                                           const std::string& script) {
        std::vector<std::string> arguments = {"--components", (dir / "no effects").string(), "--resources",
                                              resources.string(),  "--seed",  "1", "--script", script,
                                              "--out",              out.string()};
        if (offline) {
            arguments.insert(arguments.begin(), "--offline");
        }
        return zov::test::runApplication(arguments);
    }

    zov::test::TempDir dir;
};

// Offline, every frame of the session is the loop's, from its first frame
// on, the pass after pass; and a second run gives the same bytes. A loop of
// one frame too.
TEST_F(PersonsLoop, OfflineEveryFrameIsTheLoopsAndTheSameSeedGivesTheSameBytes) {
    for (const std::int64_t frames : {1, 37, 480, 576, 960, 2400}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        const auto loop = loopOf(frames);
        const auto resources = resourcesWith(loop);
        std::vector<std::string> bytes;
        for (const char* name : {"first.wav", "second.wav"}) {
            const auto run = playWithoutTheEffect(resources, dir / name, true, "play; wait 0.25; stop");
            EXPECT_EQ(zov::test::exitStatus(run), 1) << run.output.substr(0, 4000);
            EXPECT_THAT(run.output, HasSubstr(zov::test::kPlayedWithoutTheEffect));
            const auto sound = zov::test::readAudioFile(dir / name);
            ASSERT_EQ(sound.frames, 12000);
            std::int64_t firstWrong = -1;
            EXPECT_EQ(framesNotTheLoops(sound, loop, 0, firstWrong), 0) << "the first at " << firstWrong;
            bytes.push_back(zov::test::readFile(dir / name));
        }
        EXPECT_TRUE(bytes[0] == bytes[1]) << "the same seed, the same bytes";
    }
}

// Through the effect, a loop of 12 ms played offline gives the same bytes
// run after run.
TEST_F(PersonsLoop, OfflineThroughTheEffectTheSameSeedGivesTheSameBytes) {
    const auto resources = resourcesWith(loopOf(576));
    std::vector<std::string> bytes;
    for (int round = 0; round < 3; ++round) {
        const auto out = dir / ("round " + std::to_string(round) + ".wav");
        const auto run = zov::test::runApplication({"--offline", "--resources", resources.string(), "--seed", "1",
                                                    "--script", "unit; play; wait 0.5; stop", "--out", out.string()});
        ASSERT_EQ(zov::test::exitStatus(run), 0) << run.output.substr(0, 4000);
        bytes.push_back(zov::test::readFile(out));
        EXPECT_TRUE(bytes[round] == bytes[0]) << "round " << round << " differs from the first";
    }
}

// In real time into the file the session is held while its commands run
// and a wait plays as many frames as it says (see the README): what real
// time guarantees of a loop is that its passes follow each other to the
// frame, wherever in the loop the file begins.
TEST_F(PersonsLoop, InRealTimeThePassesFollowEachOtherToTheFrame) {
    for (const std::int64_t frames : {1, 480, 960}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        const auto loop = loopOf(frames);
        const auto out = dir / "real time.wav";
        const auto run = playWithoutTheEffect(resourcesWith(loop), out, false, "play; wait 0.5; stop");
        EXPECT_EQ(zov::test::exitStatus(run), 1) << run.output.substr(0, 4000);
        const auto sound = zov::test::readAudioFile(out);
        ASSERT_EQ(sound.frames, 24000) << "what the session waited, to the frame";
        std::int64_t offset = 0;
        while (offset < frames && (sound.channel(0)[0] != loop.channel(0)[offset] ||
                                   sound.channel(1)[0] != loop.channel(1)[offset])) {
            ++offset;
        }
        ASSERT_LT(offset, frames) << "the file begins with a frame of the loop";
        std::int64_t firstWrong = -1;
        EXPECT_EQ(framesNotTheLoops(sound, loop, offset, firstWrong), 0) << "the first at " << firstWrong;
    }
}

// Where the sound goes into the file, a second play starts from what a
// reset effect gives, as on a sound card: a loop that begins silent is
// silent at the start of each play. The second began with the first's
// chorus ringing out (about 11 ms of it), on both clocks.
TEST_F(PersonsLoop, ASecondPlayIntoTheFileStartsFromSilence) {
    // Half a second: a tenth of silence, then noise.
    ae::AudioSamples loop{48000.0, 2, 24000, std::vector<float>(std::size_t{24000} * 2)};
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::int64_t n = 4800; n < loop.frames; ++n) {
            loop.channel(c)[n] = 0.25f * zov::test::noiseAt(c, static_cast<std::uint64_t>(n));
        }
    }
    const auto resources = resourcesWith(loop);
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "in real time");
        const auto out = dir / "two plays.wav";
        std::vector<std::string> arguments = {"--resources", resources.string(), "--seed", "1", "--script",
                                              "unit; play; wait 0.5; stop; wait 0.1; play; wait 0.5; stop", "--out", out.string()};
        if (offline) {
            arguments.insert(arguments.begin(), "--offline");
        }
        const auto run = zov::test::runApplication(arguments);
        ASSERT_EQ(zov::test::exitStatus(run), 0) << run.output.substr(0, 4000);
        const auto sound = zov::test::readAudioFile(out);
        ASSERT_EQ(sound.frames, 48000) << "each play as long as its wait";
        for (const std::int64_t start : {0, 24000}) {
            SCOPED_TRACE("the play from frame " + std::to_string(start));
            for (std::uint32_t c = 0; c < 2; ++c) {
                const auto first = std::find_if(sound.channel(c) + start, sound.channel(c) + start + 4800,
                                                [](float s) { return s != 0.0f; });
                EXPECT_EQ(first - sound.channel(c) - start, 4800) << "channel " << c << ": the loop's silence";
                EXPECT_GT(zov::test::rms({sound.channel(c) + start + 4800, 19200}), 0.05) << "then the chorus";
            }
        }
    }
}

}  // namespace session_loop
