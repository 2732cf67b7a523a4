#include "app/au_engine_player.h"

#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_output_node.h"
#include "platform/audioengine/av_audio_session.h"
#include "platform/audioengine/av_audio_unit_effect.h"
#include "platform/audioengine/output_file.h"
#include "platform/audioengine/peak_limiter_audio_unit.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/audio_files.h"
#include "tests/support/noise.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"
#include "unit/parameter_addresses.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

namespace {

namespace ae = platform::audioengine;
using platform::audiounit::AVAudioFormat;
using platform::foundation::Bundle;
using platform::foundation::URL;
using testing::ElementsAre;
using testing::HasSubstr;
using zov::AUEnginePlayer;

const AVAudioFormat kOutput = *AVAudioFormat::standardFormat(48000.0, 2);

std::string describe(const std::optional<AVAudioFormat>& format) { return format ? format->description() : "none"; }
const AVAudioFormat kDemo = *AVAudioFormat::standardFormat(44100.0, 2);

class RecordingDelegate : public zov::AUEnginePlayerDelegate {
public:
    void onPlayerStateChanged(bool playing) override { events.push_back(playing ? "playing" : "stopped"); }
    void onFileSelect(const std::string& file) override { events.push_back("file " + file); }
    void onLoop(std::int64_t count) override { events.push_back("loop " + std::to_string(count)); }
    std::vector<std::string> events;
};

// A unit that names a MIDI output and keeps the handler a host gives it.
class MIDIOutUnit : public platform::audiounit::AUAudioUnit {
public:
    MIDIOutUnit() : AUAudioUnit({platform::audiounit::fourCharCode("aumf"), platform::audiounit::fourCharCode("mdio"),
                                 platform::audiounit::fourCharCode("Test"), 0, 0}) {}
    std::vector<std::string> MIDIOutputNames() override { return {"out"}; }
};

std::shared_ptr<ae::AVAudioUnit> limiterNode() {
    return std::make_shared<ae::AVAudioUnitEffect>(ae::PeakLimiterAudioUnit::kComponentDescription);
}

// A player whose bundle holds the built demo loops and whose engine renders
// offline at 48 kHz; every printed line captured.
class EnginePlayer : public testing::Test {
protected:
    EnginePlayer() {
        platform::dispatch::RunLoop::main().reset();
        Bundle::setMainBundleURL(URL::fileURL(ZOV_RESOURCES_DIR));
        player->setDelegate(delegate);
        player->setRandomSeed(7);
        EXPECT_TRUE(player->engine->enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline, kOutput, 512));
    }
    ~EnginePlayer() override {
        player->engine->stop();
        // What the player and its units still post goes with the test.
        player.reset();
        while (platform::dispatch::RunLoop::main().runUntilIdle() > 0) {
        }
        Bundle::setMainBundleURL(std::nullopt);
        platform::dispatch::RunLoop::main().reset();
    }

    // Renders `seconds` and lets the loop bookkeeping finish.
    ae::AudioSamples render(double seconds) {
        auto out = zov::test::renderOfflineSamples(*player->engine, static_cast<std::int64_t>(seconds * 48000.0));
        player->engine->waitForCompletionHandlers();
        player->stateChangeQueue.sync([] {});
        return out;
    }

    std::shared_ptr<ae::AVAudioMixerNode> mixer() { return player->engine->mainMixerNode(); }
    std::optional<AVAudioFormat> playerOutput() { return player->player->outputFormatForBus(0); }

    zov::test::PrintedLines lines;
    std::shared_ptr<AUEnginePlayer> player = AUEnginePlayer::create();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(EnginePlayer, AUnitBeforeAnyFileIsAttachedButLeftUnconnectedUntilPlay) {
    const auto engine = player->engine;
    EXPECT_THAT(engine->attachedNodes(), ElementsAre(player->player)) << "after creation: the player, nothing connected";
    const auto unit = limiterNode();
    bool completed = false;
    player->connect(unit, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_THAT(lines.take(), ElementsAre("AUEnginePlayer: A new audio unit will be connected.",
                                          "AUEnginePlayer: Audio unit was attached.",
                                          "AUEnginePlayer::ERROR: There was a problem with the file processing format or "
                                          "the file is nil (yet)."));
    EXPECT_EQ(unit->engine(), engine.get());
    EXPECT_EQ(engine->outputNode()->inputFormatForBus(0), kOutput) << "main mixer to output in the output format";
    EXPECT_FALSE(mixer()->inputFormatForBus(0));
    EXPECT_FALSE(unit->auAudioUnit()->renderResourcesAllocated()) << "unconnected";

    EXPECT_TRUE(player->toggle());
    const auto played = lines.take();
    EXPECT_THAT(played, testing::Contains("AUEnginePlayer: Audio unit re-connectingto the main mixer."));
    EXPECT_THAT(played, testing::Contains("2"));
    // In the format of the file the player plays.
    EXPECT_EQ(unit->inputFormatForBus(0), kDemo);
    EXPECT_EQ(mixer()->inputFormatForBus(0), kDemo);
    EXPECT_TRUE(unit->auAudioUnit()->renderResourcesAllocated());
    EXPECT_FALSE(player->toggle());
}

TEST_F(EnginePlayer, PlaysWithoutTheEffectAndInsertsItWhenItArrives) {
    EXPECT_TRUE(player->toggle());
    auto started = lines.take();
    ASSERT_EQ(started.size(), 5u);
    EXPECT_THAT(started[0], testing::MatchesRegex("AUEnginePlayer: Audio file at '.*/[0-9]+\\.m4a' was selected for loading into the player\\."));
    EXPECT_EQ(started[1], "AUEnginePlayer: The player was connected to the mainMixerNode.");
    EXPECT_THAT(started[2], testing::MatchesRegex(".*/[0-9]+\\.m4a"));
    EXPECT_THAT(std::vector(started.begin() + 3, started.end()),
                ElementsAre("AUEnginePlayer: Audio session was set active.", "AUEnginePlayer: Audio engine starting."));
    EXPECT_EQ(mixer()->inputFormatForBus(0), kDemo) << "the player feeds the mixer in the file's format";
    EXPECT_EQ(delegate->events.size(), 2u);
    EXPECT_THAT(delegate->events[0], HasSubstr("file "));
    EXPECT_EQ(delegate->events[1], "playing");
    EXPECT_TRUE(ae::AVAudioSession::sharedInstance().isActive());
    EXPECT_EQ(ae::AVAudioSession::sharedInstance().category(), ae::AVAudioSessionCategoryPlayback);
    const auto dry = render(0.5);
    EXPECT_GT(zov::test::rms({dry.channel(0), 24000}), 0.01) << "sound without the effect";

    const auto unit = limiterNode();
    player->connect(unit);
    EXPECT_THAT(lines.take(), ElementsAre("AUEnginePlayer: A new audio unit will be connected.",
                                          "AUEnginePlayer: Audio unit was attached.",
                                          "AUEnginePlayer: Audio Unit was connected to the player.",
                                          "AUEnginePlayer: Audio Unit was connected to the main mixer."));
    EXPECT_TRUE(player->player->isPlaying()) << "paused for the rewiring, then played again";
    EXPECT_EQ(unit->inputFormatForBus(0), kDemo);
    EXPECT_EQ(unit->outputFormatForBus(0), kDemo);
    EXPECT_EQ(mixer()->inputFormatForBus(0), kDemo);
    EXPECT_GT(zov::test::rms({render(0.5).channel(0), 24000}), 0.01) << "sound through the effect";

    // A second unit replaces the first, which is detached.
    const auto second = limiterNode();
    player->connect(second);
    EXPECT_THAT(lines.take(), ElementsAre("AUEnginePlayer: A new audio unit will be connected.",
                                          "AUEnginePlayer: Audio unit was disconnecting and detaching.",
                                          "AUEnginePlayer: Audio unit was attached.",
                                          "AUEnginePlayer: Audio Unit was connected to the player.",
                                          "AUEnginePlayer: Audio Unit was connected to the main mixer."));
    EXPECT_EQ(unit->engine(), nullptr);
    EXPECT_EQ(second->inputFormatForBus(0), kDemo);

    // Taking it out wires the player straight to the mixer again.
    player->disconnect();
    EXPECT_THAT(lines.take(), ElementsAre("AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.",
                                          "AUEnginePlayer: Audio unit was disconnecting and detaching.",
                                          "AUEnginePlayer: Performed audio unit disconnection.",
                                          "AUEnginePlayer: The audio unit was set to 'nil'."));
    EXPECT_EQ(second->engine(), nullptr);
    EXPECT_EQ(mixer()->inputFormatForBus(0), kDemo);
    EXPECT_GT(zov::test::rms({render(0.5).channel(0), 24000}), 0.01);
}

TEST_F(EnginePlayer, DisconnectingWhenNothingIsThereRewiresThePlayerOrSaysWhyNot) {
    player->connect(nullptr);
    EXPECT_THAT(lines.take(), ElementsAre("AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.",
                                          "AUEnginePlayer: ERROR: There is a problem with the audio file processing format.",
                                          "AUEnginePlayer: The audio unit was set to 'nil'."));
    player->load(URL::fileURL(std::string(ZOV_RESOURCES_DIR) + "/3.m4a"));
    lines.take();
    player->connect(nullptr);
    EXPECT_THAT(lines.take(), ElementsAre("AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.",
                                          "AUEnginePlayer: The audio unit was set to 'nil'."));
    EXPECT_EQ(mixer()->inputFormatForBus(0), kDemo);
}

TEST_F(EnginePlayer, CountsEveryPassAndReportsItOnTheMainQueue) {
    player->start();
    lines.take();
    delegate->events.clear();
    render(4.2);  // one pass of a 4 s loop, and a little of the next
    const auto firstPass = lines.take();
    ASSERT_EQ(firstPass.size(), 1u);
    EXPECT_THAT(firstPass[0], testing::MatchesRegex("AUEnginePlayer: Current audio file '.*\\.m4a' looped: 1\\."));
    EXPECT_THAT(delegate->events, ElementsAre("loop 0"));
    render(4.5);  // the player loops the file: the next pass followed at once
    EXPECT_THAT(lines.take(), ElementsAre(testing::EndsWith("' looped: 2.")));
    EXPECT_EQ(player->loopCount(), 2);

    // Every new file counts from 0 again; the start draws a new one while playing.
    player->start();
    EXPECT_EQ(player->loopCount(), 0);
    EXPECT_TRUE(player->isPlaying());
    // The load stopped the player; the end of that pass counts as the new
    // file's first loop and schedules it, as it always has.
    player->engine->waitForCompletionHandlers();
    player->stateChangeQueue.sync([] {});
    const auto restarted = lines.take();
    EXPECT_THAT(restarted, testing::Not(testing::Contains("AUEnginePlayer: Audio engine starting.")));
    EXPECT_THAT(restarted.back(), testing::EndsWith("' looped: 1."));
    EXPECT_GT(zov::test::rms({render(0.5).channel(0), 24000}), 0.01);
}

TEST_F(EnginePlayer, APassThatEndsWhileStoppingIsNeitherCountedNorScheduledAgain) {
    EXPECT_TRUE(player->toggle());
    render(1.0);
    lines.take();
    delegate->events.clear();
    EXPECT_FALSE(player->toggle());
    player->engine->waitForCompletionHandlers();
    player->stateChangeQueue.sync([] {});
    EXPECT_THAT(lines.take(), ElementsAre("AUEnginePlayer: Audio session was set active.",
                                          "AUEnginePlayer: Audio engine stopping."));
    EXPECT_THAT(delegate->events, ElementsAre("stopped"));
    EXPECT_EQ(player->loopCount(), 0);
    EXPECT_FALSE(ae::AVAudioSession::sharedInstance().isActive());
    EXPECT_FALSE(player->engine->isRunning());
    player->stop();
    EXPECT_TRUE(lines.take().empty()) << "stopping when stopped does nothing";
}

// A loop of one frame plays 48,000 passes a second, each reported, counted
// and said in a line: however many come before the state queue and the
// main queue get to them, what waits for those queues is a few blocks, not
// some for every pass (which grew by gigabytes a minute where the main
// queue could not keep up with a person's loop of a frame at a high rate).
// Every pass is still counted and said, in order.
TEST_F(EnginePlayer, ThePassesOfALoopOfAFrameWaitInAFewBlocksHoweverManyCome) {
    zov::test::TempDir dir;
    ae::AudioSamples frame{48000.0, 2, 1, {0.25f, -0.25f}};
    zov::test::writeAudioFile(dir / "frame.wav", frame, {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
    for (int n = 1; n <= 80; ++n) {
        std::filesystem::create_symlink(dir / "frame.wav", dir / (std::to_string(n) + ".m4a"));
    }
    Bundle::setMainBundleURL(URL::fileURL(dir.str()));
    player->start();
    ASSERT_TRUE(player->isPlaying());
    while (platform::dispatch::RunLoop::main().runUntilIdle() > 0) {
    }
    lines.take();
    delegate->events.clear();
    // The state queue is held while the passes come, as a busy one is.
    std::mutex gate;
    std::unique_lock held(gate);
    player->stateChangeQueue.async([&gate] { const std::lock_guard passed(gate); });
    const auto sound = zov::test::renderOfflineSamples(*player->engine, 48000);
    EXPECT_EQ(sound.channel(0)[47999], 0.25f);
    player->engine->waitForCompletionHandlers();
    held.unlock();
    player->stateChangeQueue.sync([] {});
    const std::size_t blocks = platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_LE(blocks, 8u) << "blocks of the main queue for 48,000 passes";
    const auto said = lines.take();
    ASSERT_EQ(said.size(), 48000u);
    EXPECT_THAT(said.front(), testing::EndsWith("' looped: 1."));
    EXPECT_THAT(said.back(), testing::EndsWith("' looped: 48000."));
    EXPECT_EQ(player->loopCount(), 48000);
    ASSERT_EQ(delegate->events.size(), 48000u);
    EXPECT_EQ(delegate->events.back(), "loop 47999");
}

TEST_F(EnginePlayer, EveryStartDrawsAFileFromOneToEighty) {
    zov::test::TempDir empty;  // the lines name the files drawn, and nothing takes time to load
    Bundle::setMainBundleURL(URL::fileURL(empty.str()));
    std::set<int> drawn;
    for (int i = 0; i < 400; ++i) {
        player->start();
        const auto started = lines.take();
        ASSERT_FALSE(started.empty());
        const auto& line = started[0];
        drawn.insert(std::stoi(line.substr(line.find('\'') + 1)));
    }
    EXPECT_EQ(*drawn.begin(), 1);
    EXPECT_EQ(*drawn.rbegin(), 80);
    EXPECT_GT(drawn.size(), 70u);
}

TEST_F(EnginePlayer, WithoutItsFileTheEngineStartsAndPlaysNothing) {
    zov::test::TempDir empty;
    Bundle::setMainBundleURL(URL::fileURL(empty.str()));
    player->start();
    const auto started = lines.take();
    ASSERT_EQ(started.size(), 4u);
    EXPECT_THAT(started[0], testing::MatchesRegex(
                                "AUEnginePlayer::ERROR: The audio file '[0-9]+\\.m4a' was not found inside the resource folder for the app\\."));
    EXPECT_THAT(std::vector(started.begin() + 1, started.end()),
                ElementsAre("AUEnginePlayer: Audio session was set active.",
                            "AUEnginePlayer::ERROR: `file` parameter must not be nil.", "AUEnginePlayer: Audio engine starting."));
    EXPECT_TRUE(player->isPlaying()) << "the engine runs, silently";
    EXPECT_EQ(zov::test::rms({render(0.1).channel(0), 4800}), 0.0);
}

// A loop that does not open, or that the player could not hold or play,
// is refused with the reason; the loop before it plays on.
TEST_F(EnginePlayer, AFileThatDoesNotOpenLeavesThePreviousOnePlaying) {
    player->start();
    render(0.5);
    lines.take();
    zov::test::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"broken.m4a", "not audio", "The file is not in an audio format that can be read"},
        {"empty.m4a", zov::test::waveFileBytes(44100, 2, 0), "The audio file cannot be played: it holds no sound"},
        {"slow.m4a", zov::test::waveFileBytes(1, 2, 10), "The audio file cannot be played: its rate of 1 Hz is outside"},
        {"huge.m4a", zov::test::flacHeaderBytes(655350, 8, 386656500),
         "The audio file cannot be played: it lasts longer than 600 seconds or its samples take more than 512 MiB"},
    };
    URL last;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zov::test::writeFile(dir / c.name, c.bytes);
        last = URL::fileURL((dir / c.name).string());
        player->load(last);
        const auto said = lines.take();
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0], "AUEnginePlayer: Audio file at '" + last.path() + "' was selected for loading into the player.");
        EXPECT_THAT(said[1], testing::StartsWith("AUEnginePlayer::ERROR: Could not create AVAudioFile instance for URL '" +
                                                 last.absoluteString() + "'. error: " + c.error));
        EXPECT_THAT(said[1], testing::EndsWith(".")) << "one full stop";
        EXPECT_THAT(said[1], testing::Not(testing::EndsWith("..")));
        EXPECT_GT(zov::test::rms({render(0.5).channel(0), 24000}), 0.01);
    }
    // The pass of the previous file ends under the name of the new location.
    render(2.0);
    EXPECT_THAT(lines.take(), ElementsAre("AUEnginePlayer: Current audio file '" + last.path() + "' looped: 1."));
}

// A loop whose opening runs out of memory is refused, with the reason, as
// any loop that does not open: std::bad_alloc thrown as its decoder counted
// its frames left the player and ended the session by SIGABRT, without a
// line. The loop before it plays on.
TEST_F(EnginePlayer, ALoopThatRunsOutOfMemoryAsItOpensIsRefusedWithTheReason) {
    player->start();
    render(0.5);
    lines.take();
    const URL loop = URL::fileURL(std::string(ZOV_RESOURCES_DIR) + "/9.m4a");
    {
        // The decoder's frames of a read take 32 KiB; nothing of the rest
        // of a load takes so much.
        const zov::test::FailingAllocations exhausted(16 * 1024);
        player->load(loop);
    }
    EXPECT_THAT(lines.take(),
                ElementsAre("AUEnginePlayer: Audio file at '" + loop.path() + "' was selected for loading into the player.",
                            "AUEnginePlayer::ERROR: Could not create AVAudioFile instance for URL '" +
                                loop.absoluteString() + "'. error: There is not enough memory for the audio file."));
    EXPECT_GT(zov::test::rms({render(0.5).channel(0), 24000}), 0.01);
}

TEST_F(EnginePlayer, MIDIFromTheEffectIsPrintedWithTheBytesItHas) {
    const auto unit = std::make_shared<ae::AVAudioUnit>(std::make_shared<MIDIOutUnit>());
    player->connect(unit);
    EXPECT_THAT(lines.take(), testing::Contains("AUEnginePlayer: The audio unit reports MIDI output names. Assigning a handling block."));
    const auto handler = unit->auAudioUnit()->MIDIOutputEventBlock();
    ASSERT_TRUE(handler);
    EXPECT_FALSE(limiterNode()->auAudioUnit()->MIDIOutputEventBlock()) << "a unit without MIDI outputs gets none";
    const std::uint8_t noteOn[] = {0x90, 60, 100};
    const std::uint8_t programChange[] = {0xC0, 5};
    std::thread render([&] {
        EXPECT_EQ(handler(1024, 0, 3, noteOn), 0);
        EXPECT_EQ(handler(2048, 0, 2, programChange), 0);
        EXPECT_EQ(handler(4096, 0, 3, nullptr), 0);
        EXPECT_EQ(handler(8192, 0, -5, noteOn), 0);
    });
    render.join();
    EXPECT_THAT(lines.take(), ElementsAre("AUEnginePlayer: MIDI event from audio unit at: 1024, data: 144, 60, 100",
                                          "AUEnginePlayer::WARNING: The MIDI data length is not as expected.",
                                          "AUEnginePlayer: MIDI event from audio unit at: 2048, data: 192, 5",
                                          "AUEnginePlayer: MIDI event from audio unit at: 4096, data: ",
                                          "AUEnginePlayer::WARNING: The MIDI data length is not as expected.",
                                          "AUEnginePlayer: MIDI event from audio unit at: 8192, data: "));
}

// The effect itself, made as the extension makes it, in a world of its own.
class EnginePlayerWithChorus : public EnginePlayer {
protected:
    EnginePlayerWithChorus() {
        Bundle::setMainBundleURL(URL::fileURL((dir / "Riv_Eriruz_Erazudare.appex").string()));
        platform::foundation::FileManager::setContainerHome((dir / "home").string());
        chorus = zov::Riv_Eriruz_Erazudare_AudioUnit::create(
            {platform::audiounit::fourCharCode("aumf"), platform::audiounit::fourCharCode("pvrq"),
             platform::audiounit::fourCharCode("KVRM"), 2, 0});
        Bundle::setMainBundleURL(URL::fileURL(ZOV_RESOURCES_DIR));
        lines.take();
    }
    ~EnginePlayerWithChorus() override { platform::foundation::FileManager::setContainerHome(std::nullopt); }

    // One pass of demo loop 9 from its start, through the effect unless `bypass`
    // says what to set, or without it.
    ae::AudioSamples pass(std::optional<float> bypass) {
        if (bypass) {
            chorus->parameterTree()->parameterWithAddress(zov::kBypass)->setValue(*bypass);
            player->connect(std::make_shared<ae::AVAudioUnit>(chorus));
        }
        player->load(URL::fileURL(std::string(ZOV_RESOURCES_DIR) + "/9.m4a"));
        player->player->scheduleFile(ae::AVAudioFile::forReading(URL::fileURL(std::string(ZOV_RESOURCES_DIR) + "/9.m4a")),
                                     std::nullopt);
        EXPECT_TRUE(player->engine->startAndReturnError());
        player->player->play();
        auto out = render(3.0);
        player->player->stop();
        player->engine->stop();
        lines.take();
        return out;
    }

    zov::test::TempDir dir;
    std::shared_ptr<zov::Riv_Eriruz_Erazudare_AudioUnit> chorus;
};

TEST_F(EnginePlayerWithChorus, TheChorusIsHeardAndBypassedItLetsTheLoopThrough) {
    const auto dry = pass(std::nullopt);
    const auto bypassed = pass(1.0f);
    const auto chorused = pass(0.0f);
    const std::size_t n = static_cast<std::size_t>(dry.frames);
    for (std::uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GT(zov::test::rms({dry.channel(c), n}), 0.02);
        EXPECT_GT(zov::test::snrDb({dry.channel(c), n}, {bypassed.channel(c), n}), 90.0) << "bypassed: the loop itself";
        EXPECT_LT(zov::test::snrDb({dry.channel(c), n}, {chorused.channel(c), n}), 10.0) << "the chorus changes it";
        EXPECT_GT(zov::test::rms({chorused.channel(c), n}), 0.5 * zov::test::rms({dry.channel(c), n}));
    }
}

TEST_F(EnginePlayerWithChorus, ACycleThroughPlayerChorusLimiterAndMixerAllocatesNothing) {
    chorus->parameterTree()->parameterWithAddress(zov::kFinalLimiter)->setValue(1.0f);
    player->connect(std::make_shared<ae::AVAudioUnit>(chorus));
    player->start();
    render(0.1);
    auto buffer = platform::audiounit::AVAudioPCMBuffer::create(kOutput, 512);
    zov::test::AllocationCounter counter;
    for (int cycle = 0; cycle < 500; ++cycle) {  // past the end of the 4 s pass
        ASSERT_EQ(player->engine->renderOffline(512, *buffer), ae::AVAudioEngineManualRenderingStatus::success);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// A person's own loop, played as a person plays it: the effect loaded
// before any file, Effect Bypass on, or no effect at all.
class PersonsLoopThroughTheEffect : public EnginePlayerWithChorus {
protected:
    struct Played {
        ae::AudioSamples sound;
        std::int64_t passes = 0;
        std::optional<AVAudioFormat> linked;  // what the player feeds in
        std::optional<AVAudioFormat> mixed;   // what reaches the main mixer
    };

    // `frames` of the session from its start, the loop in every demo slot.
    Played play(const std::filesystem::path& loop, bool throughTheEffect, std::int64_t frames) {
        Bundle::setMainBundleURL(URL::fileURL(loop.parent_path().string()));
        if (throughTheEffect) {
            chorus->parameterTree()->parameterWithAddress(zov::kBypass)->setValue(1.0f);
            player->connect(std::make_shared<ae::AVAudioUnit>(chorus));
        } else {
            player->disconnect();
        }
        player->start();
        Played played;
        played.linked = playerOutput();
        played.mixed = mixer()->inputFormatForBus(0);
        played.sound = render(static_cast<double>(frames) / 48000.0);
        while (platform::dispatch::RunLoop::main().runUntilIdle() > 0) {
        }
        played.passes = player->loopCount();
        player->stop();
        while (platform::dispatch::RunLoop::main().runUntilIdle() > 0) {
        }
        // Linked anew at another rate, the effect is allocated at it once
        // both its buses are, never refused on the way.
        EXPECT_THAT(lines.take(), testing::Not(testing::Contains(HasSubstr("cannot"))));
        return played;
    }

    // The same sound, bit for bit unless the difference may be as far below
    // it as `belowDb`, and as many passes.
    static void expectTheSame(const Played& played, const Played& expected,
                              double belowDb = std::numeric_limits<double>::infinity()) {
        ASSERT_EQ(played.sound.frames, expected.sound.frames);
        const auto frames = static_cast<std::size_t>(expected.sound.frames);
        for (std::uint32_t c = 0; c < 2; ++c) {
            EXPECT_GE(zov::test::snrDb({expected.sound.channel(c), frames}, {played.sound.channel(c), frames}), belowDb)
                << "channel " << c;
        }
        EXPECT_EQ(played.passes, expected.passes);
    }

    // A folder holding only `samples` as the 80 demo loops; the loop's path.
    std::filesystem::path demoLoops(const std::string& name, const ae::AudioSamples& samples) {
        const auto folder = dir / name;
        std::filesystem::create_directories(folder);
        zov::test::writeAudioFile(folder / "loop.wav", samples,
                                  {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
        for (int n = 1; n <= 80; ++n) {
            std::filesystem::create_symlink("loop.wav", folder / (std::to_string(n) + ".m4a"));
        }
        return folder / "loop.wav";
    }
};

// A loop of 4,801 frames of a 4.8 kHz tone at 48 kHz, looped through the
// bypassed effect, is the loop without the effect, seams and all: linked at
// the player's default of 44.1 kHz it was converted down and up again, and
// its seams clicked 35 dB below the tone.
TEST_F(PersonsLoopThroughTheEffect, AnOddLoopThroughTheBypassedEffectIsTheLoopWithoutIt) {
    const auto loop = demoLoops("tone", zov::test::sineSamples(48000.0, 2, 4801, 4800.0, 0.5f));
    const auto bypassed = play(loop, true, 48000);
    const auto without = play(loop, false, 48000);
    EXPECT_EQ(describe(bypassed.linked), "<AVAudioFormat: 2 ch, 48000 Hz, Float32, deinterleaved>");
    EXPECT_GT(zov::test::rms({without.sound.channel(0), 48000}), 0.3) << "the tone plays";
    expectTheSame(bypassed, without);
    EXPECT_GE(without.passes, 8);
}

// At every rate a player takes and every length down to a frame, the
// player feeds the effect, and the effect the main mixer, at the loop's own
// rate, so that only the mixer converts it; bypassed, the effect lets the
// loop through as it comes without it, with as many passes. A loop of a
// frame at 768 kHz, converted to the player's 44.1 kHz, was no frame at all:
// silence, said to have looped once.
TEST_F(PersonsLoopThroughTheEffect, EveryRateIsLinkedAtTheLoopsOwnRate) {
    for (const double rate : {8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0,
                              384000.0, 768000.0}) {
        for (const std::int64_t frames : {std::int64_t{1}, static_cast<std::int64_t>(rate / 10.0) + 1}) {
            const std::string name = std::to_string(static_cast<int>(rate)) + " Hz, " + std::to_string(frames) + " frames";
            SCOPED_TRACE(name);
            ae::AudioSamples noise{rate, 2, frames, std::vector<float>(static_cast<std::size_t>(frames) * 2)};
            for (std::uint32_t c = 0; c < 2; ++c) {
                for (std::int64_t n = 0; n < frames; ++n) {
                    noise.channel(c)[n] = 0.25f * zov::test::noiseAt(c, static_cast<std::uint64_t>(n)) + 0.25f;
                }
            }
            const auto loop = demoLoops(name, noise);
            const auto bypassed = play(loop, true, 4800);
            const auto without = play(loop, false, 4800);
            const auto own = describe(AVAudioFormat::standardFormat(rate, 2));
            EXPECT_EQ(describe(bypassed.linked), own) << "the player feeds the effect";
            EXPECT_EQ(describe(bypassed.mixed), own) << "the effect feeds the main mixer";
            EXPECT_EQ(describe((*chorus->outputBusses())[0]->format()), own) << "the effect was allocated so";
            EXPECT_EQ(describe(without.linked), own);
            EXPECT_GT(zov::test::rms({without.sound.channel(0), 4800}), 0.1);
            expectTheSame(bypassed, without);
            EXPECT_GE(without.passes, 1);
        }
    }
}

// The effect takes two channels: a loop of one or of six goes into it in
// two, at its own rate, mapped as the main mixer maps it without the effect
// (six mixed down before the mixer converts the rate, not after: the same to
// float rounding), whether the effect was there before the loop or came
// while it played. In the loop's own channels the effect refused it, and
// nothing was heard.
TEST_F(PersonsLoopThroughTheEffect, ALoopOfOneOrSixChannelsGoesIntoTheEffectInTwo) {
    for (const std::uint32_t channels : {1u, 6u}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        ae::AudioSamples noise{22050.0, channels, 2205, std::vector<float>(std::size_t{2205} * channels)};
        for (std::uint32_t c = 0; c < channels; ++c) {
            for (std::int64_t n = 0; n < noise.frames; ++n) {
                noise.channel(c)[n] = 0.25f * zov::test::noiseAt(c, static_cast<std::uint64_t>(n));
            }
        }
        const auto loop = demoLoops(std::to_string(channels), noise);
        const auto without = play(loop, false, 4800);
        const auto bypassed = play(loop, true, 4800);
        EXPECT_EQ(describe(bypassed.linked), describe(AVAudioFormat::standardFormat(22050.0, 2)));
        EXPECT_GT(zov::test::rms({without.sound.channel(0), 4800}), 0.05);
        expectTheSame(bypassed, without, channels == 1 ? std::numeric_limits<double>::infinity() : 130.0);

        // The effect comes while the loop plays (the first pass rendered
        // without it is left out).
        player->disconnect();
        player->start();
        render(0.1);
        player->connect(std::make_shared<ae::AVAudioUnit>(chorus));
        EXPECT_EQ(describe(playerOutput()), describe(AVAudioFormat::standardFormat(22050.0, 2)));
        EXPECT_GT(zov::test::rms({render(0.1).channel(1), 4800}), 0.05);
        player->stop();
        while (platform::dispatch::RunLoop::main().runUntilIdle() > 0) {
        }
        lines.take();
    }
}

using EnginePlayerDeathTest = EnginePlayer;

TEST_F(EnginePlayerDeathTest, ASessionThatCannotBeActivatedEndsTheApplication) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            ae::AVAudioSession::sharedInstance().setRefusal(platform::Error{"NSOSStatusErrorDomain", 561015905, "Busy."});
            player->start();
        },
        "AUEnginePlayer::ERROR: Could not set audio session active true\\. system error: Busy\\.");
}

// An engine that cannot start (here its output file cannot be written; on a
// desktop, a sound server that has gone or is stuck) no longer ends the
// application: the failure is said in a line, playback stays stopped and no
// delegate hears it started, and the owner is told why on the main queue,
// once for each start that failed.
TEST_F(EnginePlayer, AnEngineThatCannotStartIsSaidAndPlaybackStaysStopped) {
    zov::test::TempDir dir;
    std::ofstream(dir / "file") << "a file where a folder would be";
    const std::string out = (dir / "file" / "out.wav").string();
    const auto previous = ae::AudioOutputSettings::current();
    player->engine->disableManualRenderingMode();
    ae::AudioOutputSettings::setCurrent({ae::AudioOutputDestination::file, out});
    std::vector<std::string> told;
    player->setEngineStartFailedHandler([&](const platform::Error& why) { told.push_back(why.localizedDescription); });
    const std::string why = "The output file '" + out + "' cannot be written: Not a directory";
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        EXPECT_FALSE(player->toggle());
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(player->engine->isRunning());
        EXPECT_EQ(player->failedStarts(), start) << "counted before the start returns";
        platform::dispatch::RunLoop::main().runUntilIdle();
        const auto said = lines.take();
        EXPECT_THAT(said, testing::Contains("AUEnginePlayer::ERROR: Could not start audio engine. error: " + why + "."));
        EXPECT_THAT(said, testing::Not(testing::Contains("AUEnginePlayer: Audio engine starting.")));
        EXPECT_EQ(told, std::vector<std::string>(static_cast<std::size_t>(start), why));
    }
    EXPECT_THAT(delegate->events, testing::Not(testing::Contains("playing")));
    ae::AudioOutputSettings::setCurrent(previous);
}

// An engine whose file output cannot get the memory for the sound on its
// way to the disk is one that cannot start: std::bad_alloc left the
// output's start and ended the session by SIGABRT, without a line. The
// file it opened is dropped, and the one that stood at its name stays.
TEST_F(EnginePlayer, AFileOutputWithoutMemoryForItsSoundIsAnEngineThatCannotStart) {
    zov::test::TempDir dir;
    const std::string out = (dir / "out.wav").string();
    zov::test::writeFile(out, "the last session");
    const auto previous = ae::AudioOutputSettings::current();
    player->engine->disableManualRenderingMode();
    ae::AudioOutputSettings::setCurrent({ae::AudioOutputDestination::file, out});
    // 64 MiB of cycles, more than anything else a start takes.
    ae::FileOutputTesting::setBufferedCycles(16384);
    std::vector<std::string> told;
    player->setEngineStartFailedHandler([&](const platform::Error& why) { told.push_back(why.localizedDescription); });
    // The engine starts on the player's queue, whose blocks a block of its
    // own runs on its thread.
    player->stateChangeQueue.sync([&] {
        const zov::test::FailingAllocations exhausted(32 * 1024 * 1024);
        EXPECT_FALSE(player->toggle());
    });
    ae::FileOutputTesting::setBufferedCycles(0);
    EXPECT_FALSE(player->engine->isRunning());
    platform::dispatch::RunLoop::main().runUntilIdle();
    const std::string why =
        "The output file '" + out + "' cannot be written: there is not enough memory for the sound on its way to it";
    EXPECT_THAT(lines.take(),
                testing::Contains("AUEnginePlayer::ERROR: Could not start audio engine. error: " + why + "."));
    EXPECT_EQ(told, std::vector<std::string>{why});
    EXPECT_FALSE(ae::finishOutputFile().error);
    EXPECT_EQ(zov::test::readFile(out), "the last session");
    EXPECT_EQ(zov::test::namesIn(dir.path()), std::vector<std::string>{"out.wav"});
    ae::AudioOutputSettings::setCurrent(previous);
}

}  // namespace
