/*
 * Builds small graphs of players, effect units and the main mixer in an engine rendered by hand,
 * and checks the samples that come out, the lines printed and the completion handlers called. Time
 * passes in such an engine as frames are asked of it, so a test can say which sample of a file is
 * heard at which frame. The usual path is to write a file, connect the player in a format,
 * schedule the file, start the engine, play, and render. Completion handlers run on a thread of
 * their own, so their counts are read after waitForCompletionHandlers().
 */
#include "platform/audioengine/audio_conversion.h"
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_output_node.h"
#include "platform/audioengine/av_audio_player_node.h"
#include "platform/audioengine/av_audio_unit.h"
#include "platform/audioengine/av_audio_unit_effect.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/audioengine/peak_limiter_audio_unit.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/audio_files.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <new>
#include <thread>
#include <vector>

namespace {

namespace ae = platform::audioengine;
using platform::audiounit::AVAudioFormat;
using platform::foundation::URL;
using zov::test::renderOfflineSamples;
using zov::test::rms;
using zov::test::sineSamples;
using zov::test::writeAudioFile;

// The format is dereferenced unchecked, so the rate must be one for which standardFormat() makes a
// format.
AVAudioFormat stereo(double rate) { return *AVAudioFormat::standardFormat(rate, 2); }

// A view that owns nothing: the samples must outlive it. A temporary passed to it lasts to the end
// of the full expression, which is enough for rms(span(renderOfflineSamples(...), 0)). A negative
// count means all frames from `from` to the end; nothing is checked against the length.
std::span<const float> span(const ae::AudioSamples& s, std::uint32_t c, std::int64_t from = 0, std::int64_t count = -1) {
    return {s.channel(c) + from, static_cast<std::size_t>(count < 0 ? s.frames - from : count)};
}

// Zero crossings upwards per second of channel c from `from` on: a sine's frequency.
double crossingsPerSecond(const ae::AudioSamples& s, std::uint32_t c, std::int64_t from, std::int64_t count) {
    // One crossing more or less shifts the result by sampleRate / count: at 48 kHz that is about
    // 1.1 Hz over 44000 frames and 10 Hz over 4800, and the callers' tolerances of 2 Hz and 20 Hz
    // allow for it.
    int crossings = 0;
    for (std::int64_t n = from + 1; n < from + count; ++n) {
        // Zero counts as the upper side, so a sample that is exactly zero is counted once: in -a,
        // 0, a the first pair is a crossing and the second is not.
        crossings += s.channel(c)[n - 1] < 0.0f && s.channel(c)[n] >= 0.0f ? 1 : 0;
    }
    return crossings * s.sampleRate / static_cast<double>(count);
}

// An engine in manual rendering mode (48 kHz stereo, 512 frames) with a
// player attached, and files to play in a folder of its own.
class EngineGraph : public ::testing::Test {
protected:
    // The mode has to be set before any test starts the engine, as a running engine refuses to
    // change it. Should it fail here, gtest does not run the test's body.
    void SetUp() override {
        ASSERT_TRUE(engine.enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline, stereo(48000.0), 512));
        engine.attach(player);
    }

    // Written as 32-bit float so that the samples read back are those handed in, bit for bit; the
    // comparisons with EXPECT_EQ rest on that. A name used again in the same test overwrites the
    // earlier file.
    std::shared_ptr<ae::AVAudioFile> file(const std::string& name, const ae::AudioSamples& samples) {
        writeAudioFile(dir / name, samples, {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
        return ae::AVAudioFile::forReading(URL::fileURL((dir / name).string()));
    }

    // Declared first and so destroyed last: the folder and its files are still there while the
    // player and the engine go.
    zov::test::TempDir dir;
    ae::AVAudioEngine engine;
    std::shared_ptr<ae::AVAudioPlayerNode> player = std::make_shared<ae::AVAudioPlayerNode>();
};

TEST_F(EngineGraph, APlayerPlaysItsFileThroughTheMixerSampleForSampleThenSilence) {
    // 3000 is 5 * 512 + 440, so in full cycles the file ends within the sixth, and the rest of
    // that cycle must be filled with silence.
    const auto samples = sineSamples(48000.0, 2, 3000, 1000.0, 0.5f);
    const auto f = file("a.wav", samples);
    engine.connect(player, engine.mainMixerNode(), f->processingFormat());
    std::atomic<int> completions{0};
    std::thread::id completedOn;
    player->scheduleFile(f, std::nullopt, [&] {
        // Stored before the count goes up. The test loads the count from the atomic before it
        // reads this plain variable, and that orders the two threads' accesses.
        completedOn = std::this_thread::get_id();
        ++completions;
    });
    ASSERT_TRUE(engine.startAndReturnError());
    const auto quiet = renderOfflineSamples(engine, 512);
    EXPECT_EQ(rms(span(quiet, 0)), 0.0) << "silent until the player plays";
    // The 512 frames rendered before this must not use up the file: with no start time given, its
    // first sample is heard at the first frame after play().
    player->play();
    const auto out = renderOfflineSamples(engine, 4096);
    for (std::uint32_t c = 0; c < 2; ++c) {
        // Exact equality is possible because file, connection and output all run at 48000 Hz, so
        // nothing is resampled, and a single input goes through the mixer at its own level.
        EXPECT_EQ(std::vector<float>(out.channel(c), out.channel(c) + 3000),
                  std::vector<float>(samples.channel(c), samples.channel(c) + 3000));
        EXPECT_EQ(rms(span(out, c, 3000)), 0.0) << "silence once nothing is scheduled";
    }
    // The handler captures locals of this test by reference, so it has to be over before the test
    // returns, besides being counted.
    engine.waitForCompletionHandlers();
    EXPECT_EQ(completions.load(), 1);
    EXPECT_NE(completedOn, std::this_thread::get_id()) << "handlers run on the callback thread";
    EXPECT_TRUE(player->lastRenderTime());
}

TEST_F(EngineGraph, TheMixerResamplesSumsAndSpreadsMonoOnBothSides) {
    const auto low = file("low.wav", sineSamples(44100.0, 1, 44100, 441.0, 0.25f));
    const auto high = file("high.wav", sineSamples(48000.0, 2, 48000, 3000.0, 0.25f));
    auto second = std::make_shared<ae::AVAudioPlayerNode>();
    engine.attach(second);
    // Each connection has its own format: this input needs both resampling and spreading to two
    // channels, the next one neither. The second player is connected from the start but stays
    // silent until it plays.
    engine.connect(player, engine.mainMixerNode(), low->processingFormat());
    engine.connect(second, engine.mainMixerNode(), high->processingFormat());
    player->scheduleFile(low, std::nullopt);
    ASSERT_TRUE(engine.startAndReturnError());
    player->play();
    const auto mono = renderOfflineSamples(engine, 48000);
    // 1 s at 44.1 kHz becomes about 1 s at 48 kHz, on both sides alike.
    EXPECT_NEAR(crossingsPerSecond(mono, 0, 2000, 44000), 441.0, 2.0);
    // The window runs from frame 2000 to 46000, clear of the resampler's start and of the file's
    // end. The level expected is 0.25 / sqrt(2) = 0.177 on each side, so mono is spread at full
    // level; at -3 dB it would be 0.125.
    EXPECT_NEAR(rms(span(mono, 0, 2000, 44000)), 0.25 / std::sqrt(2.0), 0.005);
    EXPECT_EQ(std::vector<float>(mono.channel(0), mono.channel(0) + 48000),
              std::vector<float>(mono.channel(1), mono.channel(1) + 48000));

    second->scheduleFile(high, std::nullopt);
    second->play();
    const auto both = renderOfflineSamples(engine, 4800);
    // The low file has ended; the high one plays, and both mixed before that
    // would have shown twice the power.
    EXPECT_NEAR(crossingsPerSecond(both, 0, 0, 4800), 3000.0, 20.0);
    EXPECT_NEAR(rms(span(both, 1)), 0.25 / std::sqrt(2.0), 0.005);
}

// More than two channels come down to stereo as the usual downmix does, the
// same in the mixer and in a player that converts for what it feeds: each
// channel of the usual layouts lands where it belongs, the centre and the
// surrounds at -3 dB, and the low-frequency channel not at all.
TEST_F(EngineGraph, ChannelsBeyondTwoAreMixedDownToStereo) {
    // 1 / sqrt(2), which is -3 dB: half the power of a channel at full level.
    constexpr float g = 0.70710678f;
    struct Case {
        std::uint32_t channels;
        std::vector<std::pair<float, float>> gains;  // left and right of each channel
    };
    // The pairs stand in the order of the file's channels. In the row of seven, the fifth channel
    // reaches both sides at 0.5, which is g * g. Ten channels have no centre or low-frequency
    // place here: they alternate left and right, those after the first pair at g.
    const Case cases[] = {
        {3, {{1, 0}, {0, 1}, {g, g}}},
        {4, {{1, 0}, {0, 1}, {g, 0}, {0, g}}},
        {5, {{1, 0}, {0, 1}, {g, g}, {g, 0}, {0, g}}},
        {6, {{1, 0}, {0, 1}, {g, g}, {0, 0}, {g, 0}, {0, g}}},
        {7, {{1, 0}, {0, 1}, {g, g}, {0, 0}, {0.5f, 0.5f}, {g, 0}, {0, g}}},
        {8, {{1, 0}, {0, 1}, {g, g}, {0, 0}, {g, 0}, {0, g}, {g, 0}, {0, g}}},
        {10, {{1, 0}, {0, 1}, {g, 0}, {0, g}, {g, 0}, {0, g}, {g, 0}, {0, g}, {g, 0}, {0, g}}},
    };
    const std::uint32_t frames = 64;
    for (const auto& c : cases) {
        // One channel sounds at a time, so each side shows the gain of that channel alone; with
        // several at once, two swapped channels could add up to the right sum.
        for (std::uint32_t sounding = 0; sounding < c.channels; ++sounding) {
            SCOPED_TRACE(std::to_string(c.channels) + " channels, channel " + std::to_string(sounding));
            std::vector<std::vector<float>> in(c.channels, std::vector<float>(frames, 0.0f));
            std::fill(in[sounding].begin(), in[sounding].end(), 0.5f);
            std::vector<const float*> from;
            for (const auto& channel : in) from.push_back(channel.data());
            // The outputs start at 0.25 rather than at zero: a channel with no gain on a side has
            // to overwrite what was there, and a side left untouched would show.
            std::vector<float> left(frames, 0.25f), right(frames, 0.25f);
            float* to[] = {left.data(), right.data()};
            ae::mapChannels(from.data(), c.channels, to, 2, frames, false);
            EXPECT_FLOAT_EQ(left[frames - 1], 0.5f * c.gains[sounding].first);
            EXPECT_FLOAT_EQ(right[0], 0.5f * c.gains[sounding].second);
            // The last argument chooses between replacing and adding. This call adds to the result
            // of the one before, so the gain comes twice: for the centre of six channels the left
            // side goes from 0.354 to 0.707.
            ae::mapChannels(from.data(), c.channels, to, 2, frames, true);
            EXPECT_FLOAT_EQ(left[0], 1.0f * c.gains[sounding].first) << "added to what is there";
        }
    }

    // A 5.1 file heard only in its centre, through the mixer, and through a
    // player that feeds stereo.
    ae::AudioSamples centre{48000.0, 6, 4800, std::vector<float>(6u * 4800, 0.0f)};
    const auto sine = sineSamples(48000.0, 1, 4800, 1000.0, 0.5f);
    // Channel 2 is the centre of the six-channel row above. A channel's samples lie next to each
    // other, so one copy fills it and the other five stay silent.
    std::copy_n(sine.channel(0), 4800, centre.channel(2));
    const auto f = file("centre.wav", centre);
    // In the first round the player feeds six channels and the mixer brings them down; in the
    // second the connection is stereo, so the player has to do it. Both must give 0.5 * g /
    // sqrt(2) = 0.25 on each side.
    for (const auto& format : {f->processingFormat(), stereo(48000.0)}) {
        SCOPED_TRACE(format.channelCount());
        engine.connect(player, engine.mainMixerNode(), format);
        player->scheduleFile(f, std::nullopt);
        ASSERT_TRUE(engine.startAndReturnError());
        player->play();
        const auto out = renderOfflineSamples(engine, 4800);
        for (std::uint32_t c = 0; c < 2; ++c) {
            EXPECT_NEAR(rms(span(out, c)), 0.5 * g / std::sqrt(2.0), 0.005);
        }
        // Drops whatever is still scheduled, so that the next round hears its own pass of the file
        // only.
        player->stop();
        engine.stop();
    }
}

// Rates more than 256 times apart are beyond the converter: the mixer says
// so and leaves the input out, the player refuses to schedule, and a
// segment of no frames is done at once.
TEST_F(EngineGraph, WhatCannotBeConvertedIsRefusedWithAReason) {
    zov::test::PrintedLines lines;
    // 48000 / 100 is 480, beyond the limit of 256. The engine still starts: an input that cannot
    // be converted is left out without failing the whole graph.
    engine.connect(player, engine.mainMixerNode(), stereo(100.0));
    ASSERT_TRUE(engine.startAndReturnError());
    EXPECT_EQ(lines.take(), std::vector<std::string>{"AVAudioMixerNode: ERROR: Input 0 comes at 100 Hz, which cannot be "
                                                     "converted to the output's 48000 Hz; it is not heard."});

    const auto slow = file("slow.wav", sineSamples(1000.0, 2, 100, 100.0, 0.5f));
    // 300000 / 48000 is 6.25, which the mixer can convert, while the file's 1000 Hz is 300 times
    // below the connection's rate. So it is the player that has to refuse.
    engine.connect(player, engine.mainMixerNode(), stereo(300000.0));
    // Empties what the connection may have printed, so that the next take() compares the player's
    // line alone.
    lines.take();
    player->scheduleFile(slow, std::nullopt);
    EXPECT_EQ(lines.take(), std::vector<std::string>{"AVAudioPlayerNode: ERROR: The file '" + slow->url().path() +
                                                     "' cannot be scheduled: its rate of 1000 Hz cannot be converted to "
                                                     "the player's 300000 Hz"});

    // At the file's own rate the player has nothing to convert, and the mixer's ratio is 48. The
    // segment then has no frames to render, yet its handler must still be called, exactly once.
    engine.connect(player, engine.mainMixerNode(), slow->processingFormat());
    std::atomic<int> completions{0};
    player->scheduleSegment(slow, 0, 0, std::nullopt, [&] { ++completions; });
    player->play();
    renderOfflineSamples(engine, 1024);
    engine.waitForCompletionHandlers();
    EXPECT_EQ(completions.load(), 1);
}

TEST_F(EngineGraph, AnEffectUnitBetweenPlayerAndMixerRendersWhatItPulls) {
    const auto f = file("a.wav", sineSamples(48000.0, 2, 9600, 500.0, 0.5f));
    auto limiter = std::make_shared<ae::AVAudioUnitEffect>(ae::PeakLimiterAudioUnit::kComponentDescription);
    // 12 dB is a factor of about 3.98, which takes the peak of 0.5 to about 1.99. A peak above 0.9
    // thus shows that the gain was applied, and one of at most 1.0 that the limiter held it.
    ASSERT_EQ(limiter->auAudioUnit()->setParameterValue(ae::PeakLimiterAudioUnit::kLimiterParam_PreGain, 0, 0, 12.0f, 0), 0);
    engine.attach(limiter);
    engine.connect(player, limiter, f->processingFormat());
    engine.connect(limiter, engine.mainMixerNode(), f->processingFormat());
    player->scheduleFile(f, std::nullopt);
    ASSERT_TRUE(engine.startAndReturnError());
    // Starting the engine is what allocates the unit's resources; the test never does so itself.
    EXPECT_TRUE(limiter->auAudioUnit()->renderResourcesAllocated());
    EXPECT_EQ(limiter->inputFormatForBus(0), stereo(48000.0)) << "the unit takes the connection's format";
    player->play();
    const auto out = renderOfflineSamples(engine, 9600);
    float peak = 0.0f;
    for (const float v : std::span(out.channel(0), 9600)) {
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.9f) << "0.5 raised by 12 dB";
    EXPECT_LE(peak, 1.0f) << "and held below full scale";

    // Detached while the engine is still running: the resources must go with the node, not wait
    // for the engine to stop.
    engine.detach(limiter);
    EXPECT_FALSE(limiter->auAudioUnit()->renderResourcesAllocated()) << "a detached unit lets go of its resources";
}

// A unit whose allocation fails (no memory for it, a format it refuses) is
// silent in the engine, and so is what the graph takes through it; the
// node keeps why, in a person's words, until a preparation succeeds.
TEST_F(EngineGraph, AUnitThatCannotBeAllocatedIsSilentAndItsNodeSaysWhy) {
    // A limiter whose allocation throws `thrown` while it is set.
    struct RefusingLimiter : ae::PeakLimiterAudioUnit {
        // Empty means that the allocation goes on to the limiter's own, so a test can clear it to
        // let the next preparation succeed.
        std::function<void()> thrown;
        void allocateRenderResources() override {
            if (thrown) {
                thrown();
            }
            PeakLimiterAudioUnit::allocateRenderResources();
        }
    };
    struct Case {
        const char* name;
        std::function<void()> thrown;
        // For std::bad_alloc the printed line and the node's words differ: the line carries
        // what(), the node a sentence and a status code. For an OSStatusError both are the same
        // text.
        const char* what;  // as the ERROR line says it
        int code;
        std::string says;
    };
    // Has to outlive the cases, as one of them keeps a pointer into it through c_str().
    const std::string refused = "The operation couldn\u2019t be completed. (OSStatus error -10868.)";
    const Case cases[] = {
        {"no memory", [] { throw std::bad_alloc(); }, "std::bad_alloc", -10875,
         "there is not enough memory for its render resources"},
        {"a format refused", [] { throw platform::audiounit::OSStatusError(-10868); }, refused.c_str(), -10868, refused},
    };
    const auto f = file("a.wav", sineSamples(48000.0, 2, 4800, 500.0, 0.5f));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zov::test::PrintedLines lines;
        // Each case gets a unit and a node of its own, so no failure is carried over from the case
        // before.
        const auto unit = std::make_shared<RefusingLimiter>();
        unit->thrown = c.thrown;
        const auto node = std::make_shared<ae::AVAudioUnit>(unit);
        engine.attach(node);
        engine.connect(player, node, f->processingFormat());
        engine.connect(node, engine.mainMixerNode(), f->processingFormat());
        // The file is 4800 frames long, as many as the first render asks for. Looped, it still has
        // sound for the second render, whether or not the silent unit pulled on the player
        // meanwhile.
        player->scheduleFile(f, std::nullopt, ae::AVAudioPlayerNodeSchedulingOptions::loops);
        // The start succeeds although the unit could not be allocated; the failure is to be read
        // from the node.
        ASSERT_TRUE(engine.startAndReturnError());
        player->play();
        EXPECT_EQ(rms(span(renderOfflineSamples(engine, 4800), 0)), 0.0) << "silent";
        EXPECT_THAT(lines.take(), testing::Contains("AVAudioUnit: ERROR: '" + unit->audioUnitName().value_or("?") +
                                                    "' cannot render in the engine: " + c.what));
        const auto failure = node->renderFailure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->domain, "NSOSStatusErrorDomain");
        EXPECT_EQ(failure->code, c.code);
        EXPECT_EQ(failure->localizedDescription, c.says);

        // Prepared again once it can be, it renders and has nothing to say.
        unit->thrown = nullptr;
        // Making the connection anew prepares the unit again, here with the engine running and the
        // player still playing.
        engine.connect(node, engine.mainMixerNode(), f->processingFormat());
        EXPECT_FALSE(node->renderFailure());
        EXPECT_GT(rms(span(renderOfflineSamples(engine, 4800), 0)), 0.1);
        player->stop();
        engine.stop();
        engine.detach(node);
    }
}

TEST_F(EngineGraph, ConnectionsFollowThePlatformsRules) {
    zov::test::PrintedLines lines;
    // The first call makes the mixer and connects it to the output; no connect() is needed for
    // that.
    auto mixer = engine.mainMixerNode();
    EXPECT_EQ(engine.mainMixerNode(), mixer) << "made once";
    EXPECT_EQ(mixer->outputFormatForBus(0), stereo(48000.0)) << "connected to the output in the hardware format";
    EXPECT_EQ(engine.outputNode()->outputFormatForBus(0), stereo(48000.0));

    engine.connect(player, mixer, std::nullopt);
    EXPECT_EQ(mixer->inputFormatForBus(0), stereo(44100.0)) << "without a format: the player's own";
    auto second = std::make_shared<ae::AVAudioPlayerNode>();
    engine.attach(second);
    engine.connect(second, mixer, *AVAudioFormat::standardFormat(22050.0, 1));
    EXPECT_EQ(mixer->inputFormatForBus(1), *AVAudioFormat::standardFormat(22050.0, 1)) << "the next free bus";
    EXPECT_EQ(second->outputFormatForBus(0), *AVAudioFormat::standardFormat(22050.0, 1));
    // The player's connection changes in place on bus 0. Were it added as another input it would
    // take bus 2, which is checked to be empty below.
    engine.connect(player, mixer, stereo(48000.0));
    EXPECT_EQ(mixer->inputFormatForBus(0), stereo(48000.0)) << "a new connection replaces the source's old one";
    EXPECT_FALSE(mixer->inputFormatForBus(2));

    engine.disconnectNodeInput(mixer, 1);
    EXPECT_FALSE(mixer->inputFormatForBus(1));
    // Bus 0 is still taken by the player, so the bus just freed is the lowest one available.
    EXPECT_EQ(mixer->nextAvailableInputBus(), 1u);
    engine.disconnectNodeInput(mixer);
    EXPECT_FALSE(mixer->inputFormatForBus(0));

    // Never attached to the engine. The connection is refused with a printed line, and bus 0 stays
    // empty; as the lines are compared whole, nothing before this may have printed any.
    auto stranger = std::make_shared<ae::AVAudioPlayerNode>();
    engine.connect(stranger, mixer, std::nullopt);
    EXPECT_FALSE(mixer->inputFormatForBus(0));
    EXPECT_EQ(lines.take(), std::vector<std::string>{
                                "AVAudioEngine: ERROR: Only two different nodes attached to the engine can be connected."});
}

TEST_F(EngineGraph, PauseHoldsThePlaceStopDropsTheScheduleAndCallsItsHandlers) {
    // Longer than the lead of a completion: the file is not consumed before the stop.
    const auto samples = sineSamples(48000.0, 2, 2 * 48000, 750.0, 0.5f);
    const auto f = file("a.wav", samples);
    engine.connect(player, engine.mainMixerNode(), f->processingFormat());
    std::atomic<int> done{0};
    player->scheduleSegment(f, 1024, 512, std::nullopt, [&] { ++done; });
    player->scheduleFile(f, std::nullopt, [&] { ++done; });
    ASSERT_TRUE(engine.startAndReturnError());
    player->play();
    // 768 frames are the segment's 512 and the first 256 of the whole file.
    const auto first = renderOfflineSamples(engine, 768);
    EXPECT_EQ(first.channel(0)[0], samples.channel(0)[1024]) << "a segment starts at its frame";
    EXPECT_EQ(first.channel(0)[512], samples.channel(0)[0]) << "then the whole file";
    player->pause();
    EXPECT_EQ(rms(span(renderOfflineSamples(engine, 512), 0)), 0.0);
    player->play();
    // The 512 silent frames rendered during the pause do not count: the next sample is 256, the
    // one after the last heard.
    const auto resumed = renderOfflineSamples(engine, 1);
    EXPECT_EQ(resumed.channel(0)[0], samples.channel(0)[256]) << "on from where it paused";
    engine.waitForCompletionHandlers();
    // Only the segment is done; the whole file has played 257 of its 96000 frames.
    EXPECT_EQ(done.load(), 1);

    player->stop();
    engine.waitForCompletionHandlers();
    EXPECT_EQ(done.load(), 2) << "the dropped file's handler runs too";
    EXPECT_FALSE(player->isPlaying());
    player->play();
    EXPECT_EQ(rms(span(renderOfflineSamples(engine, 512), 0)), 0.0) << "nothing is left to play";

    player->stop();
    // The time is counted on the player's own time line, which begins again with the play() after
    // a stop, not on the frames the engine has rendered so far.
    player->scheduleFile(f, ae::AVAudioTime::timeWithSampleTime(100, 48000.0));
    player->play();
    const auto late = renderOfflineSamples(engine, 200);
    EXPECT_EQ(late.channel(0)[99], 0.0f);
    // Sample 1 at frame 101 puts sample 0 at frame 100; frame 99, checked above, is still silent.
    EXPECT_EQ(late.channel(0)[101], samples.channel(0)[1]) << "starts at frame 100 of the player's time line";
}

// A scheduled file is reported done once the player has consumed it up to
// its last kPlayerCompletionLeadSeconds: the handler then schedules the next
// pass in time, and the two follow each other sample for sample. A file
// stopped after it was reported is not reported again.
TEST_F(EngineGraph, AFileIsConsumedALeadBeforeItsEndSoThatTheNextFollowsWithoutAGap) {
    // The file must be longer than the lead by more than a frame, or the first render below would
    // have nothing to ask for.
    const std::int64_t frames = 3 * 48000;
    const auto samples = sineSamples(48000.0, 2, frames, 440.0, 0.5f);
    const auto f = file("a.wav", samples);
    engine.connect(player, engine.mainMixerNode(), f->processingFormat());
    std::atomic<int> reported{0};
    player->scheduleFile(f, std::nullopt, [&] {
        ++reported;
        // Scheduled from within a handler, on the callback thread, while the first pass still has
        // its lead to play. The inner handler schedules nothing, so the chain ends with the second
        // pass.
        player->scheduleFile(f, std::nullopt, [&] { ++reported; });
    });
    ASSERT_TRUE(engine.startAndReturnError());
    player->play();
    const auto lead = static_cast<std::int64_t>(ae::kPlayerCompletionLeadSeconds * 48000.0);
    // To one frame more than the lead before the end: not yet consumed.
    renderOfflineSamples(engine, frames - lead - 1);
    engine.waitForCompletionHandlers();
    EXPECT_EQ(reported.load(), 0);
    // This one frame brings what is left from lead + 1 down to lead, and that is where the file
    // counts as consumed.
    renderOfflineSamples(engine, 1);
    engine.waitForCompletionHandlers();
    EXPECT_EQ(reported.load(), 1) << "consumed with the lead left to play";
    // Through the seam, with no handler run meanwhile.
    const auto seam = renderOfflineSamples(engine, lead + 4800);
    // The renders so far add up to frames - lead, so the first `lead` samples here are the file's
    // last ones and the next 4800 are its first again. A gap or an overlap of a single frame would
    // shift them.
    for (std::uint32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(std::vector<float>(seam.channel(c), seam.channel(c) + lead),
                  std::vector<float>(samples.channel(c) + frames - lead, samples.channel(c) + frames));
        EXPECT_EQ(std::vector<float>(seam.channel(c) + lead, seam.channel(c) + lead + 4800),
                  std::vector<float>(samples.channel(c), samples.channel(c) + 4800))
            << "the next pass follows at once";
    }
    player->stop();
    engine.waitForCompletionHandlers();
    // One report for the first pass and one for the second: the stop must not call the first
    // handler again.
    EXPECT_EQ(reported.load(), 2) << "only the dropped second pass is reported on the stop";
}

// A stop leaves nothing of the play for the next start, however the graph
// stays: a mixer that resamples an input held up to a cycle of it read
// ahead, and played it on at the next start (770 frames of a 44.1 kHz
// tone at its full level). Played again, the file sounds as before.
TEST_F(EngineGraph, TheNextStartHearsNothingOfThePlayBefore) {
    // One rate below the output's 48000 Hz and one above, so the mixer resamples in both
    // directions.
    for (const double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(rate)) + " Hz");
        const auto f = file("tone.wav", sineSamples(rate, 2, static_cast<std::int64_t>(rate), 1000.0, 0.5f));
        engine.connect(player, engine.mainMixerNode(), f->processingFormat());
        // The second play shows that dropping what was left over has not harmed the connection: it
        // must reach the same level, with no new connect() in between.
        for (int play = 0; play < 2; ++play) {
            player->scheduleFile(f, std::nullopt);
            ASSERT_TRUE(engine.startAndReturnError());
            player->play();
            EXPECT_NEAR(rms(span(renderOfflineSamples(engine, 4800), 0, 2400)), 0.5 / std::sqrt(2.0), 0.01)
                << "play " << play;
            player->stop();
            engine.stop();
            // Started with nothing scheduled and the player stopped, so any sound in these frames
            // could only come from the play before.
            ASSERT_TRUE(engine.startAndReturnError());
            EXPECT_EQ(rms(span(renderOfflineSamples(engine, 2048), 0)), 0.0) << "after play " << play;
            engine.stop();
        }
    }
}

TEST_F(EngineGraph, TheGraphChangesWhileAnotherThreadRenders) {
    const auto f = file("a.wav", sineSamples(48000.0, 2, 48000, 200.0, 0.5f));
    engine.connect(player, engine.mainMixerNode(), f->processingFormat());
    ASSERT_TRUE(engine.startAndReturnError());
    player->play();
    std::atomic<bool> rendering{true};
    std::thread renderer([&] {
        auto buffer = platform::audiounit::AVAudioPCMBuffer::create(stereo(48000.0), 512);
        // What renderOffline() returns is not looked at, since the input is missing for moments.
        // The test has no expectation on the sound: it fails by a crash or a hang, or by a race
        // that a thread sanitizer reports.
        while (rendering) {
            engine.renderOffline(512, *buffer);
        }
    });
    for (int i = 0; i < 50; ++i) {
        // Each round changes the schedule, the connections and the player's state once, and leaves
        // the player playing with an empty schedule for the next.
        player->scheduleFile(f, std::nullopt);
        engine.disconnectNodeInput(engine.mainMixerNode());
        engine.connect(player, engine.mainMixerNode(), f->processingFormat());
        player->stop();
        player->play();
    }
    // The flag has to be cleared before the join, or the thread would never end; and the join must
    // come before the test returns, as the thread uses its locals and the engine by reference.
    rendering = false;
    renderer.join();
}

TEST_F(EngineGraph, RenderingAllocatesNothingOnceRunning) {
    const auto f = file("low.wav", sineSamples(44100.0, 1, 44100, 441.0, 0.25f));
    auto limiter = std::make_shared<ae::AVAudioUnitEffect>(ae::PeakLimiterAudioUnit::kComponentDescription);
    engine.attach(limiter);
    engine.connect(player, limiter, f->processingFormat());
    engine.connect(limiter, engine.mainMixerNode(), f->processingFormat());
    // Four seconds of sound. The counted cycles render 200 * 512 + 200 * 301 = 162600 frames,
    // about 3.4 s, so the player moves from file to file while allocations are counted and does
    // not run dry.
    for (int i = 0; i < 4; ++i) {
        player->scheduleFile(f, std::nullopt);
    }
    ASSERT_TRUE(engine.startAndReturnError());
    player->play();
    auto buffer = platform::audiounit::AVAudioPCMBuffer::create(stereo(48000.0), 512);
    // One cycle is rendered before the counter exists, so that whatever is set up once at the
    // first cycle is not counted.
    engine.renderOffline(512, *buffer);
    zov::test::AllocationCounter counter;
    for (int cycle = 0; cycle < 400; ++cycle) {  // past the end of two files
        // The two lengths alternate so that the resampler has to serve cycles of changing size,
        // one of them odd.
        ASSERT_EQ(engine.renderOffline(cycle % 2 == 0 ? 512 : 301, *buffer), ae::AVAudioEngineManualRenderingStatus::success);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(EngineGraph, RenderOfflineRefusesWhatItCannotDo) {
    // Room for 1024 frames, so that the second refusal is due to the engine's maximum of 512 and
    // not to the buffer.
    auto buffer = platform::audiounit::AVAudioPCMBuffer::create(stereo(48000.0), 1024);
    EXPECT_EQ(engine.renderOffline(512, *buffer), ae::AVAudioEngineManualRenderingStatus::error) << "not started";
    ASSERT_TRUE(engine.startAndReturnError());
    EXPECT_EQ(engine.renderOffline(1024, *buffer), ae::AVAudioEngineManualRenderingStatus::error) << "beyond the maximum";
    auto mono = platform::audiounit::AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(48000.0, 1), 512);
    EXPECT_EQ(engine.renderOffline(512, *mono), ae::AVAudioEngineManualRenderingStatus::error) << "another format";
    EXPECT_FALSE(engine.enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline, stereo(44100.0), 512))
        << "only while stopped";
    EXPECT_EQ(engine.renderOffline(512, *buffer), ae::AVAudioEngineManualRenderingStatus::success);
    // 512 after one successful render: the refused calls before it have not moved the time on.
    EXPECT_EQ(engine.manualRenderingSampleTime(), 512);
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.renderOffline(512, *buffer), ae::AVAudioEngineManualRenderingStatus::error);
}

}  // namespace
