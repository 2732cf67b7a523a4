#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_player_node.h"
#include "platform/audioengine/sample_conversion.h"
#include "platform/line_sink.h"
#include "platform/thread_start.h"
#include "tests/support/audio_files.h"
#include "tests/support/child_process.h"
#include "tests/support/event.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ae = platform::audioengine;

// Where the system starts no thread, the engine's thread for its players'
// handlers (and a file output's two) used to end the process with an
// uncaught std::system_error. Offline the engine needs none: the handlers
// run on the thread that waits for them. In real time it cannot start,
// says why, and starts once threads can be made again.
class EngineWithoutThreadsRole : public testing::Test {
    void TestBody() override {
        zov::test::TempDir dir;
        ASSERT_TRUE(zov::test::NoNewThreads::handOver(dir.path()));
        const auto samples = zov::test::sineSamples(48000.0, 2, 3000, 1000.0, 0.5f);
        zov::test::writeAudioFile(dir / "in.wav", samples, {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
        const auto file = ae::AVAudioFile::forReading(platform::foundation::URL::fileURL((dir / "in.wav").string()));
        ASSERT_TRUE(file);
        platform::LineCapture capture;
        const std::thread::id caller = std::this_thread::get_id();
        {
            const zov::test::NoNewThreads limit;
            ASSERT_TRUE(limit.active()) << limit.why();

            ae::AVAudioEngine offline;
            ASSERT_TRUE(offline.enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline,
                                                          *platform::audiounit::AVAudioFormat::standardFormat(48000.0, 2),
                                                          512));
            auto player = std::make_shared<ae::AVAudioPlayerNode>();
            offline.attach(player);
            offline.connect(player, offline.mainMixerNode(), file->processingFormat());
            int completions = 0;
            std::thread::id completedOn;
            player->scheduleFile(file, std::nullopt, [&] {
                ++completions;
                completedOn = std::this_thread::get_id();
            });
            ASSERT_TRUE(offline.startAndReturnError());
            player->play();
            const auto out = zov::test::renderOfflineSamples(offline, 4096);
            EXPECT_EQ(std::vector<float>(out.channel(0), out.channel(0) + 3000),
                      std::vector<float>(samples.channel(0), samples.channel(0) + 3000));
            offline.waitForCompletionHandlers();
            EXPECT_EQ(completions, 1);
            EXPECT_EQ(completedOn, caller) << "on the thread that waited";
            // Another rate is converted whole as it is scheduled: no thread
            // is needed to make it ahead of the player.
            offline.connect(player, offline.mainMixerNode(), *platform::audiounit::AVAudioFormat::standardFormat(44100.0, 2));
            player->scheduleFile(file, std::nullopt);
            player->play();
            const auto converted = zov::test::renderOfflineSamples(offline, 4096);
            EXPECT_GT(zov::test::rms(std::span(converted.channel(0), 2000)), 0.3);
            EXPECT_EQ(capture.take(), std::vector<std::string>{
                                          "AVAudioEngine: a thread cannot be started: Resource temporarily unavailable."});

            ae::AudioOutputSettings::setCurrent({ae::AudioOutputDestination::file, (dir / "out.wav").string()});
            ae::AVAudioEngine realTime;
            realTime.mainMixerNode();
            platform::Error error;
            EXPECT_FALSE(realTime.startAndReturnError(&error));
            EXPECT_EQ(error.localizedDescription, "The engine's callback thread cannot be started");
            EXPECT_FALSE(realTime.isRunning());
            EXPECT_EQ(capture.take(), std::vector<std::string>{
                                          "AVAudioEngine: a thread cannot be started: Resource temporarily unavailable."});
            EXPECT_EQ(platform::refusedThreadStarts(), 2u);
        }
        // Threads again: the same kind of engine starts and plays.
        ae::AVAudioEngine realTime;
        const auto mixer = realTime.mainMixerNode();
        ASSERT_TRUE(realTime.startAndReturnError());
        while (!mixer->lastRenderTime()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        realTime.stop();
        EXPECT_GT(ae::finishOutputFile().frames, 0);
    }
};
[[maybe_unused]] const bool engineWithoutThreadsRole =
    zov::test::registerChildRole<EngineWithoutThreadsRole>("EngineWithoutThreads");

TEST(AVAudioEngine, WithoutThreadsRendersOfflineAndFailsToStartInRealTimeWithALine) {
    zov::test::ChildProcess child("EngineWithoutThreads", {});
    EXPECT_TRUE(child.finished());
}

// A player in real time converts another rate on a thread of its own,
// ahead of what plays. Where the system starts none, it says so once and
// converts on the thread that schedules, whole before it returns: every
// pass is heard whole, none cut short or silent.
class PlayerWithoutThreadsRole : public testing::Test {
    void TestBody() override {
        zov::test::TempDir dir;
        ASSERT_TRUE(zov::test::NoNewThreads::handOver(dir.path()));
        zov::test::writeAudioFile(dir / "in.wav", zov::test::sineSamples(44100.0, 2, 22050, 1000.0, 0.5f),
                                  {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
        const auto file = ae::AVAudioFile::forReading(platform::foundation::URL::fileURL((dir / "in.wav").string()));
        ASSERT_TRUE(file && file->samples());
        {
            // The user the limit makes the process, for the output file
            // to be its own (threads can be started again after).
            const zov::test::NoNewThreads user;
        }
        ae::AudioOutputSettings::setCurrent({ae::AudioOutputDestination::file, (dir / "out.wav").string()});
        ae::AVAudioEngine engine;
        auto player = std::make_shared<ae::AVAudioPlayerNode>();
        engine.attach(player);
        engine.connect(player, engine.mainMixerNode(), *platform::audiounit::AVAudioFormat::standardFormat(48000.0, 2));
        ASSERT_TRUE(engine.startAndReturnError());
        platform::LineCapture capture;
        zov::test::Event consumed;
        {
            const zov::test::NoNewThreads limit;
            ASSERT_TRUE(limit.active()) << limit.why();
            player->scheduleFile(file, std::nullopt);
            player->scheduleSegment(file, 0, 11025, std::nullopt, [&] { consumed.set(); });
            EXPECT_EQ(capture.take(), std::vector<std::string>{"AVAudioPlayerNode: a thread cannot be started: "
                                                               "Resource temporarily unavailable."})
                << "once, not for each conversion";
            player->play();
            ASSERT_TRUE(consumed.wait());
        }
        engine.stop();
        engine.waitForCompletionHandlers();
        ASSERT_GT(ae::finishOutputFile().frames, 0);
        const auto played = zov::test::readAudioFile(dir / "out.wav");
        const auto pass = ae::convertSamples(file->samples(), 0, 22050, 48000.0, 2);
        ASSERT_TRUE(pass);
        const float* heard = played.channel(0);
        EXPECT_NE(std::search(heard, heard + played.frames, pass->channel(0), pass->channel(0) + pass->frames),
                  heard + played.frames)
            << "the whole pass, as converted";
    }
};
[[maybe_unused]] const bool playerWithoutThreadsRole =
    zov::test::registerChildRole<PlayerWithoutThreadsRole>("PlayerWithoutThreads");

TEST(AVAudioEngine, APlayerWithoutAThreadToConvertConvertsWhereItSchedulesAndSaysSoOnce) {
    zov::test::ChildProcess child("PlayerWithoutThreads", {});
    EXPECT_TRUE(child.finished());
}

}  // namespace
