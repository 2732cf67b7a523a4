#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_player_node.h"
#include "platform/audioengine/av_audio_session.h"
#include "platform/audioengine/output_file.h"
#include "platform/audioengine/sound_card_output.h"
#include "platform/audioengine/sound_clock.h"
#include "platform/audioengine/sound_hold.h"
#include "platform/fatal_error.h"
#include "tests/platform/audioengine/held_output.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/audio_files.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace ae = platform::audioengine;
using ae::AudioOutputChoice;
using ae::AudioOutputDestination;
using platform::audiounit::AUAudioFrameCount;
using platform::audiounit::AudioBufferList;
using zov::test::namesIn;

TEST(AudioOutput, TheSoundCardIsChosenWhereOneIsThereAndTheFileElsewhere) {
    const ae::SoundDevice card{"card", 2, 44100.0};
    const ae::SoundDevice mono{"mono", 1, 48000.0};
    const ae::SoundDevice inputOnly{"microphone", 0, 48000.0};
    struct Case {
        AudioOutputDestination destination;
        std::optional<ae::SoundDevice> device;
        AudioOutputChoice expected;
    };
    const Case cases[] = {
        {AudioOutputDestination::automatic, card, AudioOutputChoice::soundCard},
        {AudioOutputDestination::automatic, mono, AudioOutputChoice::soundCard},
        {AudioOutputDestination::automatic, std::nullopt, AudioOutputChoice::file},
        {AudioOutputDestination::automatic, inputOnly, AudioOutputChoice::file},
        {AudioOutputDestination::soundCard, card, AudioOutputChoice::soundCard},
        {AudioOutputDestination::soundCard, std::nullopt, AudioOutputChoice::none},
        {AudioOutputDestination::soundCard, inputOnly, AudioOutputChoice::none},
        {AudioOutputDestination::file, card, AudioOutputChoice::file},
        {AudioOutputDestination::file, std::nullopt, AudioOutputChoice::file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.destination));
        SCOPED_TRACE(c.device ? c.device->name : "no device");
        EXPECT_EQ(ae::chooseAudioOutput(c.destination, c.device), c.expected);
    }
}

// What a device callback's renderer saw.
struct FakeRenderer {
    std::vector<AUAudioFrameCount> cycles;
    bool fail = false;
    float own[2][ae::kOutputFramesPerCycle] = {};

    static platform::audiounit::AUAudioUnitStatus render(void* self, AUAudioFrameCount frames, AudioBufferList* list) noexcept {
        auto& r = *static_cast<FakeRenderer*>(self);
        if (r.cycles.size() < r.cycles.capacity()) {
            r.cycles.push_back(frames);
        }
        for (std::uint32_t c = 0; c < list->mNumberBuffers; ++c) {
            // The first channel is rendered in place, the second into memory of the renderer's own.
            float* to = c == 0 ? static_cast<float*>(list->mBuffers[c].mData) : r.own[1];
            for (AUAudioFrameCount n = 0; n < frames; ++n) {
                to[n] = static_cast<float>(c + 1);
            }
            list->mBuffers[c].mData = to;
        }
        return r.fail ? -1 : 0;
    }
};

TEST(AudioOutput, TheDeviceCallbackRendersInCyclesWithoutAllocating) {
    FakeRenderer renderer;
    renderer.cycles.reserve(16);
    std::vector<float> left(1100, -9.0f), right(1100, -9.0f);
    float* channels[] = {left.data(), right.data()};
    zov::test::AllocationCounter counter;
    ae::renderSoundCardCycle(&FakeRenderer::render, &renderer, channels, 2, 1100);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(renderer.cycles, (std::vector<AUAudioFrameCount>{512, 512, 76}));
    EXPECT_EQ(left[1099], 1.0f);
    EXPECT_EQ(right[0], 2.0f) << "copied from where the renderer pointed";
    EXPECT_EQ(right[1099], 2.0f);

    renderer.fail = true;
    ae::renderSoundCardCycle(&FakeRenderer::render, &renderer, channels, 2, 100);
    EXPECT_EQ(left[0], 0.0f) << "a failed cycle is heard as silence";
    EXPECT_EQ(right[99], 0.0f);
}

// Waits until the output has rendered `frames` frames through `node` since
// the engine started: an event of the output's thread, however late a busy
// machine lets it come.
void waitUntilRendered(const ae::AVAudioNode& node, std::int64_t frames) {
    for (;;) {
        const auto time = node.lastRenderTime();
        if (time && time->sampleTime() + static_cast<std::int64_t>(ae::kOutputFramesPerCycle) >= frames) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The sine of `amplitude` that playIntoTheOutputFile() plays, in `dir`:
// written on first use, which a test that limits the size of files makes
// before the limit.
std::filesystem::path sineToPlay(const std::filesystem::path& dir, float amplitude) {
    const auto input = dir / ("in-" + std::to_string(amplitude) + ".wav");
    if (!std::filesystem::exists(input)) {
        zov::test::writeAudioFile(input, zov::test::sineSamples(48000.0, 2, 48000, 440.0, amplitude));
    }
    return input;
}

// Plays a sine of `amplitude` through a new engine into the output file, in
// real time, until `frames` frames have been rendered.
void playIntoTheOutputFile(const std::filesystem::path& dir, float amplitude, std::int64_t frames) {
    const auto input = sineToPlay(dir, amplitude);
    ae::AVAudioEngine engine;
    auto player = std::make_shared<ae::AVAudioPlayerNode>();
    engine.attach(player);
    const auto file = ae::AVAudioFile::forReading(platform::foundation::URL::fileURL(input.string()));
    ASSERT_TRUE(file) << input;
    engine.connect(player, engine.mainMixerNode(), file->processingFormat());
    player->scheduleFile(file, std::nullopt);
    player->play();
    ASSERT_TRUE(engine.startAndReturnError());
    waitUntilRendered(*player, frames);
    engine.stop();
}

TEST(AudioOutput, WithoutASoundCardTheEnginePlaysIntoAFileInRealTime) {
    zov::test::TempDir dir;
    const auto previous = ae::AudioOutputSettings::current();
    zov::test::writeFile(dir / "out.wav", "the last session");
    ae::AudioOutputSettings::setCurrent({AudioOutputDestination::file, (dir / "out.wav").string()});
    zov::test::writeAudioFile(dir / "in.wav", zov::test::sineSamples(48000.0, 2, 48000, 440.0, 0.5f));
    {
        ae::AVAudioEngine engine;
        EXPECT_EQ(engine.hardwareFormat(), *platform::audiounit::AVAudioFormat::standardFormat(48000.0, 2));
        auto player = std::make_shared<ae::AVAudioPlayerNode>();
        engine.attach(player);
        const auto file = ae::AVAudioFile::forReading(platform::foundation::URL::fileURL((dir / "in.wav").string()));
        engine.connect(player, engine.mainMixerNode(), file->processingFormat());
        player->scheduleFile(file, std::nullopt);
        player->play();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(engine.startAndReturnError());
        waitUntilRendered(*player, 9600);
        // It grows beside the file it replaces, which stays until it is
        // finished; where the file system allows, with no name until then.
        EXPECT_EQ(zov::test::readFile(dir / "out.wav"), "the last session");
        for (const auto& name : namesIn(dir.path())) {
            EXPECT_TRUE(name == "in.wav" || name == "out.wav" || name.starts_with(".writing-")) << name;
        }
        engine.stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto report = ae::finishOutputFile();
        EXPECT_TRUE(report.opened);
        EXPECT_FALSE(report.error);
        const auto written = zov::test::readAudioFile(dir / "out.wav");
        ASSERT_EQ(written.channels, 2u);
        EXPECT_EQ(written.sampleRate, 48000.0);
        EXPECT_EQ(written.frames, report.frames);
        EXPECT_GE(written.frames, 9600);
        EXPECT_LT(written.frames, seconds * 48000 + ae::kOutputFramesPerCycle) << "paced, not as fast as it can";
        EXPECT_NEAR(zov::test::rms({written.channel(0), static_cast<std::size_t>(written.frames)}), 0.5 / std::sqrt(2.0), 0.05);
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"in.wav", "out.wav"}));
    }
    // An engine that goes while it plays stops its thread; what it played is
    // finished whole.
    ae::AudioOutputSettings::setCurrent({AudioOutputDestination::file, (dir / "out.wav").string()});
    {
        ae::AVAudioEngine engine;
        const auto mixer = engine.mainMixerNode();
        ASSERT_TRUE(engine.startAndReturnError());
        waitUntilRendered(*mixer, 4800);
    }
    const auto report = ae::finishOutputFile();
    EXPECT_GE(report.frames, 4800);
    EXPECT_EQ(zov::test::readAudioFile(dir / "out.wav").frames, report.frames);

    ae::AudioOutputSettings::setCurrent({AudioOutputDestination::file, (dir / "missing" / "out.wav").string()});
    {
        ae::AVAudioEngine engine;
        engine.mainMixerNode();
        platform::Error error;
        EXPECT_FALSE(engine.startAndReturnError(&error));
        EXPECT_NE(error.localizedDescription.find("cannot be written"), std::string::npos) << error.localizedDescription;
        EXPECT_FALSE(engine.isRunning());
    }
    ae::AudioOutputSettings::setCurrent(previous);
}

// A file output whose rendering thread is held up (here for 300 ms in one
// cycle, as a process stopped by a signal is) lets the while go by, as a
// sound card does: it renders no owed cycles after it, and the sound clock
// leaves the while out, so a host timed by it waits that much longer. While
// the output is held, the sound clock goes no further than what was rendered.
TEST(AudioOutput, AFileOutputHeldUpLetsTheWhileGoByAndTheSoundClockLeavesItOut) {
    using namespace std::chrono_literals;
    zov::test::TempDir dir;
    const auto previous = ae::AudioOutputSettings::current();
    ae::AudioOutputSettings::setCurrent({AudioOutputDestination::file, (dir / "held.wav").string()});
    zov::test::HeldRenderer renderer;
    auto output = ae::makeFileOutput((dir / "held.wav").string());
    zov::test::expectAHeldCycleLeftOutOfTheSoundClock(*output, renderer);
    output->stop();
    const auto report = ae::finishOutputFile();
    EXPECT_FALSE(report.error);
    EXPECT_EQ(report.frames, renderer.cycles * static_cast<std::int64_t>(ae::kOutputFramesPerCycle))
        << "every cycle rendered is in the file, and nothing else";
    ae::AudioOutputSettings::setCurrent(previous);
}

// Counts what an output renders, and the shortest cycle.
struct CountingRenderer {
    std::atomic<std::int64_t> frames{0};
    std::atomic<AUAudioFrameCount> shortest{ae::kOutputFramesPerCycle};

    static platform::audiounit::AUAudioUnitStatus render(void* self, AUAudioFrameCount frames,
                                                         AudioBufferList* list) noexcept {
        auto& r = *static_cast<CountingRenderer*>(self);
        for (std::uint32_t c = 0; c < list->mNumberBuffers; ++c) {
            std::fill_n(static_cast<float*>(list->mBuffers[c].mData), frames, 0.25f);
        }
        r.frames.fetch_add(frames);
        if (frames < r.shortest.load()) {
            r.shortest.store(frames);
        }
        return 0;
    }
};

// A file output that its host holds renders up to the frame it is held at,
// its last cycle cut there, and nothing more until the hold moves, however
// long that takes; the file holds exactly what the holds let through, and
// the while held is left out of the sound clock, as a while held up is.
// Stopped while it is held, it stops.
TEST(AudioOutput, AHeldFileOutputRendersToTheFrameItIsHeldAtAndNoFurther) {
    using namespace std::chrono_literals;
    zov::test::TempDir dir;
    const auto previous = ae::AudioOutputSettings::current();
    ae::AudioOutputSettings::setCurrent({AudioOutputDestination::file, (dir / "held.wav").string()});
    struct FreedAtTheEnd {
        ~FreedAtTheEnd() { ae::SoundHold::release(); }
    } freed;
    const std::int64_t from = ae::SoundHold::rendered();
    const auto reached = [&](std::int64_t frames) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (ae::SoundHold::rendered() < from + frames && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
        return ae::SoundHold::rendered() == from + frames;
    };
    ae::SoundHold::holdAt(from + 1000);  // a cycle and a piece of one
    CountingRenderer renderer;
    auto output = ae::makeFileOutput((dir / "held.wav").string());
    platform::Error error;
    ASSERT_TRUE(output->start(&CountingRenderer::render, &renderer, error)) << error.localizedDescription;
    ASSERT_TRUE(reached(1000));
    EXPECT_EQ(renderer.shortest.load(), 1000u - ae::kOutputFramesPerCycle) << "the last cycle is cut at the hold";
    const auto lag = [] { return std::chrono::steady_clock::now() - ae::soundClockNow(); };
    const auto before = lag();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ae::SoundHold::rendered(), from + 1000) << "held, it renders nothing";
    ae::SoundHold::holdAt(from + 25000);
    ASSERT_TRUE(reached(25000));
    EXPECT_GE(lag() - before, 250ms) << "the while held is left out of the sound clock";
    output->stop();
    EXPECT_EQ(renderer.frames.load(), 25000);
    const auto report = ae::finishOutputFile();
    EXPECT_FALSE(report.error);
    EXPECT_EQ(report.frames, 25000);
    EXPECT_EQ(zov::test::readAudioFile(dir / "held.wav").frames, 25000);
    ae::AudioOutputSettings::setCurrent(previous);
}

// A session's file keeps all its engines played, one start after the other,
// and says how much that was; finished, the next start makes a new file.
TEST(AudioOutput, EveryStartAppendsToTheFileUntilItIsFinished) {
    zov::test::TempDir dir;
    const auto previous = ae::AudioOutputSettings::current();
    ae::AudioOutputSettings::setCurrent({AudioOutputDestination::file, (dir / "session.wav").string()});
    playIntoTheOutputFile(dir.path(), 0.5f, 12000);
    playIntoTheOutputFile(dir.path(), 0.1f, 12000);
    const auto report = ae::finishOutputFile();
    EXPECT_TRUE(report.opened);
    EXPECT_FALSE(report.error);
    const auto written = zov::test::readAudioFile(dir / "session.wav");
    EXPECT_EQ(report.frames, written.frames);
    // Where the first start's louder sine ends.
    const std::span<const float> left(written.channel(0), static_cast<std::size_t>(written.frames));
    std::int64_t first = 0;
    for (std::size_t n = 0; n < left.size(); ++n) {
        if (std::abs(left[n]) > 0.3f) first = static_cast<std::int64_t>(n) + 1;
    }
    ASSERT_GE(first, 12000) << "the first start's sound comes first";
    ASSERT_GE(written.frames - first, 12000 - 100) << "the second start is appended";
    EXPECT_NEAR(zov::test::rms(left.subspan(first - 9600, 4800)), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_NEAR(zov::test::rms(left.subspan(first + 4800, 4800)), 0.1 / std::sqrt(2.0), 0.02);

    EXPECT_FALSE(ae::finishOutputFile().opened) << "finished: nothing is open";
    ae::AudioOutputSettings::setCurrent({AudioOutputDestination::file, (dir / "session.wav").string()});
    playIntoTheOutputFile(dir.path(), 0.1f, 2400);
    EXPECT_FALSE(ae::finishOutputFile().error);
    const auto again = zov::test::readAudioFile(dir / "session.wav");
    ASSERT_GT(again.frames, 0);
    EXPECT_LT(*std::max_element(again.channel(0), again.channel(0) + again.frames), 0.11f)
        << "new settings, a new file: the first start's sound is gone";
    ae::AudioOutputSettings::setCurrent(previous);
}

// A write that fails (a full disk) is the file's error; the file that stood
// there stays, and nothing is left beside it.
TEST(AudioOutput, AFailedWriteIsReportedWhenTheFileIsFinishedAndTheOldFileKept) {
    zov::test::TempDir dir;
    const auto previous = ae::AudioOutputSettings::current();
    zov::test::TinyFileSystem disk(dir / "disk", 64 * 1024);
    std::optional<zov::test::FileSizeLimit> limit;
    sineToPlay(dir.path(), 0.5f);
    if (!disk.mounted()) {
        std::cout << "[  NOTE    ] no file system can be mounted here; the file is limited in size instead\n";
        std::filesystem::create_directories(disk.path());
        limit.emplace(64 * 1024);
    }
    zov::test::writeFile(disk.path() / "full.wav", "the last session");
    ae::AudioOutputSettings::setCurrent({AudioOutputDestination::file, (disk.path() / "full.wav").string()});
    playIntoTheOutputFile(dir.path(), 0.5f, 19200);
    playIntoTheOutputFile(dir.path(), 0.5f, 4800);
    const auto report = ae::finishOutputFile();
    limit.reset();
    ASSERT_TRUE(report.error);
    EXPECT_EQ(report.error->code, disk.mounted() ? ENOSPC : EFBIG) << report.error->debugDescription();
    EXPECT_LT(report.frames, 64 * 1024 / 8);
    EXPECT_EQ(zov::test::readFile(disk.path() / "full.wav"), "the last session");
    EXPECT_EQ(namesIn(disk.path()), std::vector<std::string>{"full.wav"});

    // A FIFO that no one reads is refused at once rather than waited on.
    const auto fifo = dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ae::AudioOutputSettings::setCurrent({AudioOutputDestination::file, fifo.string()});
    {
        ae::AVAudioEngine engine;
        engine.mainMixerNode();
        platform::Error error;
        EXPECT_FALSE(engine.startAndReturnError(&error));
        EXPECT_NE(error.localizedDescription.find("No one reads from the pipe"), std::string::npos)
            << error.localizedDescription;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    ae::AudioOutputSettings::setCurrent(previous);
}

// A disk that keeps the writer waiting (here a gate that the writer passes
// before each cycle it writes, opened as the file is finished). Finishing the file while an engine plays
// waits for the disk: every cycle rendered until then is in the file. Should
// the disk keep it waiting longer than the output holds cycles, the file
// fails with what was lost, and the file that stood there stays; counted as
// the file is finished, not when the engine stops (which it has not yet).
TEST(AudioOutput, FinishingWhileTheDiskStallsWaitsForItAndCountsWhatWasLost) {
    zov::test::TempDir dir;
    const auto previous = ae::AudioOutputSettings::current();
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    int waiting = 0;
    ae::FileOutputTesting::setBeforeWrite([&] {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return !held; });
    });
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        changed.notify_all();
    };
    // The disk comes back once the file is being finished: whatever is still
    // on its way is then waited for, or lost.
    ae::FileOutputTesting::setOnHandOver(release);
    for (const bool overflow : {false, true}) {
        SCOPED_TRACE(overflow ? "more than the output holds" : "less than the output holds");
        const auto out = dir / (overflow ? "lost.wav" : "late.wav");
        zov::test::writeFile(out, "the last session");
        // Else the usual, which a busy machine does not fill while the test looks.
        ae::FileOutputTesting::setBufferedCycles(overflow ? 4 : 0);
        {
            std::lock_guard lock(mutex);
            held = true;
            waiting = 0;
        }
        ae::AudioOutputSettings::setCurrent({AudioOutputDestination::file, out.string()});
        ae::AVAudioEngine engine;
        const auto mixer = engine.mainMixerNode();
        ASSERT_TRUE(engine.startAndReturnError());
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return waiting > 0; });
        }
        // The writer holds one cycle; 4 more fill a small output, so 8 lose
        // some (the last may still be on its way).
        const std::int64_t rendered = 8 * ae::kOutputFramesPerCycle;
        waitUntilRendered(*mixer, rendered);
        const auto report = ae::finishOutputFile();
        release();
        if (overflow) {
            ASSERT_TRUE(report.error);
            EXPECT_NE(report.error->localizedDescription.find("The disk did not take the sound as fast as it played: "),
                      std::string::npos)
                << report.error->localizedDescription;
            EXPECT_EQ(zov::test::readFile(out), "the last session");
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"lost.wav"});
        } else {
            EXPECT_FALSE(report.error) << report.error->debugDescription();
            EXPECT_GE(report.frames, rendered - ae::kOutputFramesPerCycle);
            EXPECT_EQ(zov::test::readAudioFile(out).frames, report.frames);
        }
        engine.stop();
        std::filesystem::remove(out);
    }
    ae::FileOutputTesting::setBeforeWrite({});
    ae::FileOutputTesting::setOnHandOver({});
    ae::FileOutputTesting::setBufferedCycles(0);
    ae::AudioOutputSettings::setCurrent(previous);
}

TEST(AVAudioSession, KnowsItsCategoriesAndCanBeRefused) {
    auto& session = ae::AVAudioSession::sharedInstance();
    platform::Error error;
    EXPECT_TRUE(session.setCategory(ae::AVAudioSessionCategoryPlayback, ae::AVAudioSessionModeDefault, 0, &error));
    EXPECT_EQ(session.category(), ae::AVAudioSessionCategoryPlayback);
    EXPECT_FALSE(session.setCategory("AVAudioSessionCategoryLoud", ae::AVAudioSessionModeDefault, 0, &error));
    EXPECT_EQ(session.category(), ae::AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(session.setActive(true, 0));
    EXPECT_TRUE(session.isActive());
    session.setRefusal(platform::Error{"NSOSStatusErrorDomain", 561015905, "The session is busy."});
    EXPECT_FALSE(session.setActive(true, 0, &error));
    EXPECT_EQ(error.localizedDescription, "The session is busy.");
    EXPECT_TRUE(session.setActive(false, 0)) << "letting go always works";
    session.setRefusal(std::nullopt);
}

TEST(FatalError, PrintsItsMessageAndEndsTheProcess) {
    EXPECT_DEATH(platform::fatalError("AUEnginePlayer::ERROR: Could not start audio engine. error: none."),
                 "AUEnginePlayer::ERROR: Could not start audio engine\\. error: none\\.");
}

}  // namespace
