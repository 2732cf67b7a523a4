// The sequencer's render cycle with more to send than one cycle's list
// holds: what does not fit comes in the cycles after, and every note that
// was begun is ended, also across a seek and a loop's restart, and so is
// every note a sustain pedal keeps sounding.
#include "midi/playback/au_midi_sequencer.h"

#include "tests/midi/playback/sequencer_test_support.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace zov {
namespace {

constexpr AUEventSampleTime kStart = 1000;
constexpr std::int64_t kFrames = 512;

// What a unit makes of the notes it is sent: each note-on sounds its key
// once more, each note-off (or note-on of velocity 0) ends one of them, and
// one ended while its channel's sustain pedal is down sounds on until the
// pedal lifts. Other controllers, "all notes off" among them, are left
// aside, so only the notes' own ends and the pedal count.
struct SoundingKeys {
    std::array<int, 16 * 128> sounding{};
    std::array<int, 16 * 128> sustained{};  // ended under the pedal
    std::array<bool, 16> pedal{};
    std::map<int, std::int64_t> started;  // key -> time of the note sounding
    int noteOns = 0;
    int noteOffs = 0;
    int endsOfSilentKeys = 0;
    int mostOfOneKey = 0;  // the most notes of one key sounding at once
    std::int64_t shortest = INT64_MAX;

    void hear(const AUMIDIEvent& event) {
        const int kind = event.data[0] & 0xF0;
        const int channel = event.data[0] & 0x0F;
        if (kind == 0xB0 && event.data[1] == 64) {
            pedal[static_cast<std::size_t>(channel)] = event.data[2] >= 64;
            if (event.data[2] < 64) {
                std::fill_n(sustained.begin() + channel * 128, 128, 0);
            }
            return;
        }
        if (kind != 0x80 && kind != 0x90) {
            return;
        }
        const auto key = static_cast<std::size_t>(channel * 128 + event.data[1]);
        if (kind == 0x90 && event.data[2] > 0) {
            ++noteOns;
            ++sounding[key];
            mostOfOneKey = std::max(mostOfOneKey, sounding[key] + sustained[key]);
            started[static_cast<int>(key)] = event.eventSampleTime;
            return;
        }
        ++noteOffs;
        if (sounding[key] == 0) {
            ++endsOfSilentKeys;
            return;
        }
        --sounding[key];
        if (pedal[static_cast<std::size_t>(channel)]) {
            ++sustained[key];
        }
        shortest = std::min(shortest, event.eventSampleTime - started[static_cast<int>(key)]);
    }
    int stillSounding() const {
        int count = 0;
        for (std::size_t key = 0; key < sounding.size(); ++key) {
            count += sounding[key] + sustained[key];
        }
        return count;
    }
    int pedalsDown() const { return static_cast<int>(std::count(pedal.begin(), pedal.end(), true)); }
};

struct AUMIDISequencerBurstTest : test::SequencerFixture {
    SoundingKeys instrument;
    AUEventSampleTime time = kStart;
    std::uint64_t allocations = 0;
    std::size_t longestList = 0;

    // No delegate: its calls from the cycle would count as the cycle's
    // allocations.
    AUMIDISequencerBurstTest() { sequencer->setDelegate({}); }

    // `count` notes beginning together at beat 0, each on a key of its own
    // (16 channels), lasting `beats`; the list ends with a controller at
    // `endBeat`.
    static test::Pattern burst(int count, double beats, double endBeat) {
        test::Pattern pattern;
        for (int n = 0; n < count; ++n) {
            pattern = pattern + test::note(0.0, static_cast<std::uint8_t>(n % 16), static_cast<std::uint8_t>(n / 16), beats);
        }
        return pattern + test::controlChange(endBeat, 0, 7, 100);
    }

    void play(int cycles) {
        for (int n = 0; n < cycles; ++n, time += kFrames) {
            const test::AllocationCounter counter;
            const AURenderEvent* list = sequencer->process(time, kFrames);
            allocations += counter.count();
            const auto sent = test::records(list);
            longestList = std::max(longestList, sent.size());
            for (const AUMIDIEvent& event : sent) {
                ASSERT_GE(event.eventSampleTime, time);
                ASSERT_LE(event.eventSampleTime, time + kFrames);
                instrument.hear(event);
            }
        }
    }
};

// At 960 Hz a beat is 480 samples: notes of a quarter beat begin and end
// within the first 512-frame cycle, after the 160 channel resets that the
// load's and the start's stops queued: 1,100 notes need 2,360 records there,
// 980 need 2,120. Notes of 4 beats are held into the ninth cycle.
TEST_F(AUMIDISequencerBurstTest, EveryNoteOfABurstIsPlayedAndEnded) {
    enum class Then { playOn, seekBack, seekPast, loop };
    struct Case {
        const char* name;
        int notes;
        double beats;
        Then then;
        bool fillsTheList;
    };
    const Case cases[] = {
        {"1,100 notes begun and ended in one cycle", 1100, 0.25, Then::playOn, true},
        {"980 notes begun and ended in one cycle", 980, 0.25, Then::playOn, true},
        {"1,100 notes in one cycle, a seek back to the start after it", 1100, 0.25, Then::seekBack, true},
        {"980 notes in one cycle, a seek past them after it", 980, 0.25, Then::seekPast, true},
        {"1,100 notes held, a seek past them", 1100, 4.0, Then::seekPast, false},
        {"1,100 notes in one cycle, looping", 1100, 0.25, Then::loop, true},
        {"980 notes in one cycle, looping", 980, 0.25, Then::loop, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sequencer->reset();
        instrument = {};
        allocations = 0;
        longestList = 0;
        const double endBeat = c.then == Then::loop ? c.beats : 8.0;
        load(burst(c.notes, c.beats, endBeat));
        sequencer->setIsLooping(c.then == Then::loop);
        time = kStart;
        sequencer->start(time);
        play(1);
        if (c.then == Then::seekBack) {
            sequencer->seekToPosition(0.0);
        } else if (c.then == Then::seekPast) {
            sequencer->seekToPosition(0.75);  // beat 6: past every note
        }
        play(c.then == Then::seekPast ? 4 : 20);

        if (c.then == Then::playOn || c.then == Then::seekPast) {
            // Still playing, nothing stopped: the notes' own ends (late, or
            // the seek's releases) ended every one.
            EXPECT_EQ(instrument.stillSounding(), 0);
        }
        if (c.then == Then::playOn) {
            EXPECT_EQ(instrument.noteOns, c.notes) << "the burst is heard whole";
            EXPECT_EQ(instrument.noteOffs, c.notes);
            EXPECT_GE(instrument.shortest, static_cast<std::int64_t>(c.beats * 480.0)) << "no note ends early";
        }
        if (c.then == Then::loop) {
            EXPECT_GE(instrument.noteOns, 3 * c.notes) << "pass after pass is heard";
        }
        sequencer->pause();
        play(2);
        EXPECT_EQ(instrument.stillSounding(), 0);
        EXPECT_EQ(instrument.endsOfSilentKeys, 0) << "no key is ended that was not sounding";
        EXPECT_EQ(longestList == AUMIDISequencer::kRenderEventCapacity, c.fillsTheList);
        EXPECT_EQ(allocations, 0u) << "the render cycle does not allocate";
        lines.take();
    }
}

// Messages queued beyond what a cycle's list holds, after the releases of
// the notes held, come in the next cycle, in their order.
TEST_F(AUMIDISequencerBurstTest, QueuedMessagesThatFindNoRoomComeInTheNextCycle) {
    load(burst(1100, 8.0, 16.0));
    sequencer->start(time);
    play(1);
    ASSERT_EQ(instrument.noteOns, 1100);
    sequencer->pause();  // queues 16 "all notes off"
    // The queue's room, 1,024, taken up: with the 1,100 releases, 76 more
    // than the list holds.
    for (int n = 0; n < 1008; ++n) {
        sequencer->sendEvent(static_cast<std::uint8_t>(n % 16), 0xB0, 20, static_cast<std::uint8_t>(n % 128));
    }
    test::Texts controllers;
    std::vector<std::size_t> sizes;
    for (int n = 0; n < 2; ++n, time += kFrames) {
        const auto sent = test::records(sequencer->process(time, kFrames));
        sizes.push_back(sent.size());
        for (const AUMIDIEvent& event : sent) {
            instrument.hear(event);
            if ((event.data[0] & 0xF0) == 0xB0 && event.data[1] == 20) {
                controllers.push_back(std::to_string(event.data[0] & 0x0F) + " " + std::to_string(event.data[2]));
            }
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2048, 76}));
    EXPECT_EQ(instrument.stillSounding(), 0);
    ASSERT_EQ(controllers.size(), 1008u);
    for (int n = 0; n < 1008; ++n) {
        EXPECT_EQ(controllers[static_cast<std::size_t>(n)], std::to_string(n % 16) + " " + std::to_string(n % 128));
    }
    EXPECT_EQ(sequencer->process(time, kFrames), nullptr);
    lines.take();
}

// A pedal the list put down is lifted when the sequencer releases its held
// notes, after their ends: the notes it keeps sounding end with them, and a
// key still down when the file lifts the pedal stays held until its own end
// or a release. At 960 Hz a beat is 480 samples and a cycle 512.
TEST_F(AUMIDISequencerBurstTest, NotesASustainPedalKeepsSoundingAreEndedToo) {
    enum class Then { seekPast, pause, muteItsChannel, stop, loop };
    struct Case {
        const char* name;
        test::Pattern pattern;
        int cyclesBefore;
        Then then;
    };
    const auto pedal = [](double beat, std::uint8_t value) { return test::controlChange(beat, 0, 64, value); };
    const auto end = test::controlChange(16.0, 1, 7, 100);
    // Every key of every channel: as many releases as a list holds.
    const test::Pattern everyKeyUnderThePedal = pedal(0.0, 127) + burst(2048, 4.0, 16.0) + pedal(4.0, 0);
    const Case cases[] = {
        {"a note ended under the pedal, a seek past the pedal's lifting",
         pedal(0.0, 127) + test::note(0.25, 0, 60, 0.25) + pedal(4.0, 0) + end, 1, Then::seekPast},
        {"a key down when the pedal lifts, a seek past the note's end",
         pedal(0.0, 127) + test::note(0.25, 0, 60, 6.0) + pedal(1.0, 0) + end, 3, Then::seekPast},
        {"2,048 keys down under the pedal, a seek past their ends: the pedal lifts in the cycle after the releases",
         everyKeyUnderThePedal, 2, Then::seekPast},
        {"a note ended under the pedal, a pause", pedal(0.0, 127) + test::note(0.25, 0, 60, 0.25) + pedal(4.0, 0) + end,
         1, Then::pause},
        {"a note ended under the pedal, its channel muted before the pedal lifts",
         pedal(0.0, 127) + test::note(0.25, 0, 60, 0.25) + pedal(4.0, 0) + end, 1, Then::muteItsChannel},
        {"a note ended under the pedal, a stop", pedal(0.0, 127) + test::note(0.25, 0, 60, 0.25) + pedal(4.0, 0) + end,
         1, Then::stop},
        {"a looping list that puts the pedal down and never lifts it",
         pedal(0.0, 127) + test::note(0.0, 0, 60, 0.25) + test::controlChange(1.5, 1, 7, 100), 20, Then::loop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sequencer->reset();
        instrument = {};
        allocations = 0;
        load(c.pattern);
        sequencer->setIsLooping(c.then == Then::loop);
        time = kStart;
        sequencer->start(time);
        play(c.cyclesBefore);
        ASSERT_GT(instrument.stillSounding(), 0) << "a note sounds before";
        switch (c.then) {
            case Then::seekPast:
                sequencer->seekToPosition(0.5);  // beat 8
                break;
            case Then::pause:
                sequencer->pause();
                break;
            case Then::muteItsChannel:
                sequencer->mute(0);
                break;
            case Then::stop:
                sequencer->stop();
                break;
            case Then::loop:
                break;
        }
        play(4);
        if (c.then == Then::loop) {
            // Each restart ends the last pass's note, which the next pass
            // strikes again: it never piles up.
            EXPECT_GE(sequencer->loopCount(), 10);
            EXPECT_EQ(instrument.mostOfOneKey, 1);
            sequencer->pause();
            play(1);
        } else if (c.then != Then::pause && c.then != Then::stop) {
            EXPECT_TRUE(sequencer->isPlaying()) << "ended by the release, not by the end of the data";
        }
        EXPECT_EQ(instrument.stillSounding(), 0);
        EXPECT_EQ(instrument.pedalsDown(), 0);
        EXPECT_EQ(allocations, 0u) << "the render cycle does not allocate";
        lines.take();
    }
}

}  // namespace
}  // namespace zov
