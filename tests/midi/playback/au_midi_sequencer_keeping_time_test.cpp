// The sequencer keeps the host's time: at any speed and cycle size, across
// loop restarts, and through cycles that find a control operation holding
// its state.
#include "midi/playback/au_midi_sequencer.h"

#include "tests/midi/playback/sequencer_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zov {
namespace {

using test::controlAt;
using test::noteOnAt;
using test::Texts;

// The sent records of one cycle whose first byte is `status`, as
// (host time, second byte).
std::vector<std::pair<AUEventSampleTime, int>> sentWith(const AURenderEvent* list, std::uint8_t status) {
    std::vector<std::pair<AUEventSampleTime, int>> found;
    for (const AUMIDIEvent& event : test::records(list)) {
        if (event.data[0] == status) {
            found.emplace_back(event.eventSampleTime, event.data[1]);
        }
    }
    return found;
}

struct AUMIDISequencerKeepingTimeTest : test::SequencerFixture {};

// Each cycle's whole samples of the file leave a part of a sample, which the
// next cycle carries on: the file advances by the speed times the host's
// frames whatever the cycle size, and an event plays within a frame of where
// the speed puts it. (Cut off at each cycle, 0.5 at cycles of one frame
// never moved, 1.01 at 64 frames played at 1.0 and 0.99 at 32 at 0.9688.)
TEST_F(AUMIDISequencerKeepingTimeTest, EverySpeedAdvancesTheFileBySpeedTimesHostFramesAtEveryCycleSize) {
    constexpr std::int64_t kHostFrames = 32768;
    constexpr AUEventSampleTime kStart = 1;
    constexpr AUEventSampleTime kEventAt = 12000;  // file samples
    // A controller to time, and an event far beyond so that the list goes on.
    load(controlAt(kEventAt, 0, 7, 99) + controlAt(200000, 0, 7, 1));
    for (const double speed : {0.5, 0.99, 1.01, 1.1}) {
        for (const std::int64_t frames : {1, 32, 64, 512}) {
            SCOPED_TRACE("speed " + std::to_string(speed) + ", cycles of " + std::to_string(frames));
            sequencer->setTempoFactor(speed);
            sequencer->start(kStart);
            std::vector<AUEventSampleTime> heard;
            for (AUEventSampleTime time = kStart; time < kStart + kHostFrames; time += frames) {
                for (const auto& [at, number] : sentWith(sequencer->process(time, frames), 0xB0)) {
                    if (number == 7) {
                        heard.push_back(at);
                    }
                }
            }
            const long double expected = static_cast<long double>(kHostFrames) * speed;
            const auto position = static_cast<long double>(sequencer->getCurrentPositionInSamples());
            EXPECT_LE(position, expected);
            EXPECT_GT(position, expected - 1.0L);
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_NEAR(static_cast<double>(heard[0]), kStart + static_cast<double>(kEventAt) / speed, 1.0);
            sequencer->stop();
        }
    }
    lines.take();
}

// A looping list starts its next pass where the last one ended, inside the
// cycle: a pass lasts the list's length at every cycle size, where it used
// to wait for the next cycle (84,032 frames at 64, 86,016 at 4096).
TEST_F(AUMIDISequencerKeepingTimeTest, ALoopLastsTheListsLengthAtEveryCycleSize) {
    constexpr AUEventSampleTime kLength = 84000;
    sequencer->setIsLooping(true);
    load(noteOnAt(0, 0, 60) + noteOnAt(960, 0, 60, 0) + controlAt(kLength, 0, 7, 1));
    for (const std::int64_t frames : {64, 4096}) {
        SCOPED_TRACE("cycles of " + std::to_string(frames));
        sequencer->start(1);
        std::vector<AUEventSampleTime> passes;
        std::vector<std::pair<AUEventSampleTime, int>> notes;
        for (AUEventSampleTime time = 1; passes.size() < 6; time += frames) {
            const AURenderEvent* list = sequencer->process(time, frames);
            // The file's note-ons and note-offs (not the releases of a note
            // the last case left held).
            for (const AUMIDIEvent& event : test::records(list)) {
                if (event.data[0] == 0x90 && event.data[2] > 0) {
                    notes.push_back({event.eventSampleTime, event.data[1]});
                } else if (event.data[0] == 0x80) {
                    notes.push_back({event.eventSampleTime, -event.data[1]});
                }
            }
            for (const auto& [at, number] : sentWith(list, 0xB0)) {
                if (number == 7) {
                    passes.push_back(at);
                }
            }
        }
        for (std::size_t pass = 0; pass < passes.size(); ++pass) {
            EXPECT_EQ(passes[pass], 1 + kLength * static_cast<AUEventSampleTime>(pass + 1)) << pass;
        }
        // Each pass's note begins where the pass does and ends 960 frames on.
        ASSERT_GE(notes.size(), 12u);
        for (std::size_t n = 0; n < 12; ++n) {
            const auto pass = static_cast<AUEventSampleTime>(n / 2);
            EXPECT_EQ(notes[n], (std::pair<AUEventSampleTime, int>{1 + kLength * pass + (n % 2 == 0 ? 0 : 960),
                                                                    n % 2 == 0 ? 60 : -60}))
                << n;
        }
        EXPECT_GE(sequencer->loopCount(), 6);
        sequencer->stop();
    }
    lines.take();
}

// A sequencer whose state lock a control thread can hold, as a control
// operation does, for as long as the test wants.
struct HoldingSequencer : AUMIDISequencer {
    using AUMIDISequencer::sync;
};

// A control thread that holds the state lock of `sequencer` from the making
// of this until release() (or its end).
class ControlHold {
public:
    explicit ControlHold(HoldingSequencer& sequencer)
        : control_([this, &sequencer] {
              sequencer.sync([this] {
                  held_.set_value();
                  release_.get_future().wait();
              });
          }) {
        held_.get_future().wait();
    }
    ~ControlHold() { release(); }
    ControlHold(const ControlHold&) = delete;
    ControlHold& operator=(const ControlHold&) = delete;

    void release() {
        if (control_.joinable()) {
            release_.set_value();
            control_.join();
        }
    }

private:
    std::promise<void> held_;
    std::promise<void> release_;
    std::thread control_;
};

// While a control operation holds the state, the render cycle plays nothing
// and waits for nothing; the next cycle makes its frames up, so the file
// does not fall behind, and what fell into them comes at that cycle's start.
// The getters a view polls answer meanwhile without the lock.
TEST_F(AUMIDISequencerKeepingTimeTest, ACycleThatFindsTheLockTakenIsMadeUpByTheNext) {
    const auto holding = AUMIDIMonitor::create<HoldingSequencer>();
    holding->setSamplerate(test::kTickRate);
    holding->loadMIDIFile(write(controlAt(100, 0, 7, 1) + controlAt(600, 0, 7, 2) + controlAt(1100, 0, 7, 3) +
                                controlAt(100000, 0, 7, 4)),
                          true);
    holding->start(1);
    EXPECT_EQ(sentWith(holding->process(1, 512), 0xB0).back(), (std::pair<AUEventSampleTime, int>{101, 7}));

    ControlHold hold(*holding);
    EXPECT_EQ(holding->process(513, 512), nullptr) << "the cycle does not wait for the lock";
    // The polled getters, on a thread of their own: one that waited for the
    // lock would not come back until the control operation ends.
    auto polled = std::async(std::launch::async, [&] {
        return std::vector<double>{holding->isPlaying() ? 1.0 : 0.0,
                                   static_cast<double>(holding->getCurrentPositionInSamples()),
                                   holding->getProgress(),
                                   holding->getPositionInSeconds(),
                                   holding->getCurrentPositionInBeats(),
                                   holding->getDurationInSeconds(),
                                   holding->getCurrentTimeInSeconds(),
                                   holding->getTempoFactor() * holding->getRate(),
                                   static_cast<double>(holding->loopCount()),
                                   static_cast<double>(holding->getCurrentEventIndex())};
    });
    const bool answered = polled.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    hold.release();
    ASSERT_TRUE(answered) << "a getter waited for the control operation";
    const std::vector<double> values = polled.get();
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 512.0);
    EXPECT_DOUBLE_EQ(values[3], 512.0 / test::kTickRate);
    EXPECT_DOUBLE_EQ(values[5], 100000.0 / test::kTickRate);
    EXPECT_EQ(values[7], 1.0);

    // The next cycle plays the frames of the one that missed the lock too.
    const AURenderEvent* list = holding->process(1025, 512);
    std::vector<std::pair<AUEventSampleTime, int>> values7;
    for (const AUMIDIEvent& event : test::records(list)) {
        if (event.data[0] == 0xB0 && event.data[1] == 7) {
            values7.emplace_back(event.eventSampleTime, event.data[2]);
        }
    }
    EXPECT_EQ(values7, (std::vector<std::pair<AUEventSampleTime, int>>{{1025, 2}, {1101, 3}}));
    EXPECT_EQ(holding->getCurrentPositionInSamples(), 1536);
    for (const std::string& line : lines.take()) {
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
    }
}

// A control operation that holds the state for ten minutes does not have the
// next cycle play ten minutes of the file on its first frame: a second of
// missed frames is made up, and beyond that the song goes on from where the
// hold left it. (Every note of the ten minutes used to sound at once, as
// long as the cycle's list had room, and the rest were dropped.)
TEST_F(AUMIDISequencerKeepingTimeTest, AHoldOfMinutesMakesUpASecondAndFloodsNoCycle) {
    constexpr std::int64_t kFrames = 512;
    constexpr std::int64_t kSecond = static_cast<std::int64_t>(test::kTickRate);
    constexpr int kMissedCycles = 1125;  // ten minutes
    const auto holding = AUMIDIMonitor::create<HoldingSequencer>();
    holding->setSamplerate(test::kTickRate);
    // A note of a quarter of a second on every second of twelve minutes.
    test::Pattern notes;
    for (std::uint32_t second = 0; second < 720; ++second) {
        notes = notes + noteOnAt(second * 960 + 10, 0, static_cast<std::uint8_t>(40 + second % 40)) +
                noteOnAt(second * 960 + 250, 0, static_cast<std::uint8_t>(40 + second % 40), 0);
    }
    holding->loadMIDIFile(write(notes), true);
    holding->start(1);
    holding->process(1, kFrames);
    ASSERT_EQ(holding->getCurrentPositionInSamples(), kFrames);

    ControlHold hold(*holding);
    AUEventSampleTime time = 1 + kFrames;
    for (int missed = 0; missed < kMissedCycles; ++missed, time += kFrames) {
        EXPECT_EQ(holding->process(time, kFrames), nullptr);
    }
    hold.release();

    const std::vector<AUMIDIEvent> sent = test::records(holding->process(time, kFrames));
    // The cycle's own frames and a second before them hold one note or two.
    EXPECT_LE(sent.size(), 4u);
    for (const AUMIDIEvent& event : sent) {
        EXPECT_GE(event.eventSampleTime, time);
        EXPECT_LE(event.eventSampleTime, time + kFrames);
    }
    EXPECT_EQ(holding->getCurrentPositionInSamples(), 2 * kFrames + kSecond);
    for (const std::string& line : lines.take()) {
        EXPECT_EQ(line.find("dropped"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace zov
