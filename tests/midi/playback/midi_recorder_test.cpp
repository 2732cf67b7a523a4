// The time-stamped recorder: its two clocks, the pairing of notes, the
// routing of audio-unit events, the tempo and what it refuses.
#include "midi/playback/midi_recorder.h"

#include "platform/dispatch/clock.h"
#include "platform/musicsequence/music_sequence.h"
#include "tests/midi/playback/written_events.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zov {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kStopped = "Warnung: Der MIDI Recorder wurde angehalten, empfängt aber Ereignisse.";

// A recorder whose wall clock the test sets.
class ClockedRecorder : public MIDIRecorder {
public:
    using MIDIRecorder::MIDIRecorder;
    double now = 1000.0;

protected:
    double currentTimeSeconds() const override { return now; }
};

struct Recording : ::testing::Test {
    // The steady clock, which times the wall-clock path, moves by hand too.
    platform::dispatch::ManualClockScope steadyClock;
    test::PrintedLines lines;
    std::shared_ptr<ClockedRecorder> recorder = MIDISequence::make<ClockedRecorder>();

    Recording() { lines.take(); }

    // Time passes: both clocks move on.
    void wait(double seconds) {
        recorder->now += seconds;
        platform::dispatch::Clock::advance(seconds);
    }

    Lines written() { return test::writtenEvents(*recorder); }

    static std::shared_ptr<AUMIDIEventEx> event(std::vector<std::uint8_t> bytes, std::int64_t time) {
        const auto length = static_cast<std::uint32_t>(bytes.size());
        return std::make_shared<AUMIDIEventEx>(platform::audiounit::AURenderEventMIDI, bytes, length, time);
    }
};

TEST_F(Recording, ANewRecorderHasSixteenEmptyTracksAndDropsEventsUntilStarted) {
    EXPECT_EQ(recorder->getNumberOfTracks(), 16);
    EXPECT_EQ(recorder->maxTracks(), 16);
    recorder->noteOn(0, 60, 100);
    recorder->noteOff(0, 60, 0);
    recorder->noteOnAtSamplePosition(0, 60, 100, 0);
    recorder->noteOffAtSamplePosition(0, 60, 0, 10);
    recorder->controllerAtSamplePosition(0, 7, 100, 0);
    recorder->sysexAtSamplePosition(2, {0xF0, 0xF7}, 0);
    recorder->addAUMIDIEvent(*event({0xC0, 5}, 0));
    recorder->controller(0, 7, 100);  // neither checks nor warns
    EXPECT_EQ(lines.take(), Lines(7, kStopped));
    EXPECT_TRUE(written().empty());
}

TEST_F(Recording, SamplePositionsBecomeBeatsAtTheTempoFactorFromTheStartOffset) {
    recorder->start();
    recorder->noteOnAtSamplePosition(2, 60, 100, 24000);
    ASSERT_EQ(recorder->notes().size(), 1u);
    EXPECT_EQ(recorder->notes()[0].position, 1.0);
    EXPECT_EQ(recorder->notes()[0].samplePosition, 24000);
    EXPECT_EQ(recorder->notes()[0].duration, 0.0);
    recorder->noteOffAtSamplePosition(2, 60, 30, 36000);
    EXPECT_TRUE(recorder->notes().empty());
    EXPECT_EQ(written(), Lines{"2 1.0 note 2 60 100 30 0.5"});

    // Twice the tempo: 24000 samples are two beats, as long as one beat was.
    recorder->setTempofactor(2.0);
    recorder->controllerAtSamplePosition(3, 7, 90, 24000);
    // The offset is truncated to a whole sample, and what comes before it
    // lies before beat 0.
    recorder->setTempofactor(1.0);
    recorder->setStartPosition(1000.7);
    recorder->programChangeAtSamplePosition(4, 5, 99, 25000);
    recorder->aftertouchAtSamplePosition(5, 44, 99, 1000 - 12000);
    EXPECT_EQ(written(), (Lines{"2 1.0 note 2 60 100 30 0.5", "3 2.0 message B3075A", "4 1.0 message C40500",
                                "5 -0.5 message D52C00"}));
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(Recording, TheTempoKeepsItsRangeButTheSequenceTakesTheValueGiven) {
    struct Case {
        double value;
        double tempo;
        double factor;
    };
    for (const Case c : {Case{240.0, 240.0, 2.0}, Case{6000.0, 1200.0, 10.0}, Case{1.0, 12.0, 0.1}}) {
        SCOPED_TRACE(c.value);
        recorder->setTempoValue(c.value);
        EXPECT_EQ(recorder->tempo(), c.tempo);
        EXPECT_DOUBLE_EQ(recorder->tempoFactor(), c.factor);
        double seconds = 0.0;
        ASSERT_EQ(platform::musicsequence::MusicSequenceGetSecondsForBeats(recorder->getMusicSequence(), 1.0, &seconds),
                  platform::musicsequence::noErr);
        EXPECT_DOUBLE_EQ(seconds, 60.0 / c.tempo) << "one tempo event of the tempo the beats are counted at";
        EXPECT_EQ(lines.take().back(), "Das Tempo der Sequenz wurde auf " + describe(c.tempo) + " gesetzt.");
    }

    // A tempo a MIDI file cannot hold changes nothing.
    for (const double refused : {0.0, -120.0, double{NAN}, double{INFINITY}}) {
        recorder->setTempoValue(refused);
        EXPECT_EQ(lines.take(), Lines{"Fehler: Das Tempo " + describe(refused) + " ist ungültig und wurde nicht übernommen."});
    }
    EXPECT_EQ(recorder->tempo(), 12.0);
    double seconds = 0.0;
    platform::musicsequence::MusicSequenceGetSecondsForBeats(recorder->getMusicSequence(), 1.0, &seconds);
    EXPECT_DOUBLE_EQ(seconds, 5.0);

    for (const auto& [value, factor] : std::vector<std::pair<double, double>>{{0.05, 0.1}, {20.0, 10.0}, {-1.0, 0.1},
                                                                              {NAN, 0.1}, {3.0, 3.0}}) {
        recorder->setTempofactor(value);
        EXPECT_EQ(recorder->tempoFactor(), factor) << value;
    }
}

TEST_F(Recording, ASamplePositionNoteOffClosesTheOldestNoteTheWallClockClosesAll) {
    recorder->start();
    recorder->noteOnAtSamplePosition(0, 60, 100, 0);
    recorder->noteOnAtSamplePosition(0, 60, 90, 12000);
    recorder->noteOffAtSamplePosition(0, 60, 0, 24000);
    ASSERT_EQ(recorder->notes().size(), 1u);
    EXPECT_EQ(recorder->notes()[0].velocity, 90);
    EXPECT_EQ(written(), Lines{"0 0.0 note 0 60 100 0 1.0"});

    // The wall clock counts two beats a second from start().
    wait(1000.0);
    recorder->start();
    EXPECT_EQ(recorder->startTime(), 2000.0);
    EXPECT_TRUE(recorder->notes().empty()) << "start() forgets open notes";
    wait(0.5);
    recorder->noteOn(1, 64, 100);
    recorder->noteOn(1, 64, 80);
    recorder->noteOn(1, 65, 70);
    wait(0.75);
    recorder->noteOff(1, 64, 10);
    EXPECT_EQ(written(), (Lines{"0 0.0 note 0 60 100 0 1.0", "1 1.0 note 1 64 100 10 1.5", "1 1.0 note 1 64 80 10 1.5"}));
    ASSERT_EQ(recorder->notes().size(), 1u);
    EXPECT_EQ(recorder->notes()[0].number, 65);
    EXPECT_EQ(lines.take(), (Lines{"Info: Momentane Position ist: 1.0", "Info: Momentane Position ist: 1.0",
                                   "Info: Momentane Position ist: 1.0", "Info: Momentane Position ist: 2.5"}));
    recorder->noteOff(1, 66, 0);
    EXPECT_EQ(lines.take(), (Lines{"Info: Momentane Position ist: 2.5", "Warnung: Eine OFF Note konnte nicht zugeordnet werden."}));

    // A start offset on the wall clock is seconds added to the elapsed time.
    recorder->setBeatPosition(10.0);
    recorder->noteOn(1, 70, 1);
    EXPECT_EQ(recorder->notes().back().position, 22.5);
    recorder->stop();
    EXPECT_TRUE(recorder->notes().empty());
    EXPECT_EQ(recorder->startTime(), 0.0);
    EXPECT_EQ(recorder->startPosition(), 0.0);
}

TEST_F(Recording, NotesWithoutLengthOrPartnerAreDroppedWithAWarning) {
    recorder->start();
    recorder->noteOnAtSamplePosition(3, 60, 100, 5000);
    recorder->noteOffAtSamplePosition(3, 60, 0, 5000);
    recorder->noteOffAtSamplePosition(3, 61, 0, 7000);
    EXPECT_TRUE(recorder->notes().empty());
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(lines.take(), (Lines{"Warnung: MIDI Note mit der Länge 0 oder negativ wurde entfernt.",
                                   "Warnung: Eine OFF Note 61 auf Kanal 3 konnte nicht zugeordnet werden, an position 7000."}));

    // A tempo factor lowered while the note is open leaves it no length in
    // beats: it goes to the writer all the same (which files the node and
    // leaves the refusal of a negative length to the music track).
    recorder->noteOnAtSamplePosition(3, 62, 100, 24000);
    recorder->setTempofactor(0.1);
    recorder->noteOffAtSamplePosition(3, 62, 0, 48000);
    EXPECT_EQ(lines.take().front(), "ERROR: Die Dauer der Note ist " + describe(0.2 - 1.0) + ", von 1.0 bis 0.2.");
    const auto& nodes = recorder->sequenceNode()->getTrack(3)->events();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<MidiNoteEvent>(nodes[0])->duration(), -0.8f);
    EXPECT_TRUE(recorder->notes().empty());
}

TEST_F(Recording, AudioUnitEventsAreRoutedByTheirStatusByte) {
    recorder->start();
    struct Case {
        std::vector<std::uint8_t> bytes;
        Lines written;
        Lines printed;
    };
    const Case cases[] = {
        {{0xB2, 7, 100}, {"2 1.0 message B20764"}, {}},
        {{0xA3, 60, 50}, {"3 1.0 message A33C32"}, {}},
        {{0xD4, 70, 99}, {"4 1.0 message D44600"}, {}},  // the pressure is data byte 1
        {{0xC5, 9, 99}, {"5 1.0 message C50900"}, {}},   // the program is data byte 1
        {{0xE6, 0x12, 0x34}, {"6 1.0 message E61234"}, {}},
        {{0xF0, 0x43, 0x10, 0xF7}, {"0 1.0 sysex F04310F7"}, {}},
        {{0xF7, 1, 2}, {}, {}},
        {{0xF8, 0}, {}, {"240"}},  // a system message with data
        {{0xF8}, {}, {}},          // a system message without: nothing
        {{0x45, 1, 2}, {}, {}},    // no status
        {{0x90}, {}, {}},          // no data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::hex(c.bytes));
        recorder->clear();
        recorder->addAUMIDIEvent(*event(c.bytes, 24000));
        EXPECT_EQ(written(), c.written);
        EXPECT_EQ(lines.take(), c.printed);
    }

    // A note-on of velocity 0 ends a note with release velocity 64.
    recorder->clear();
    recorder->addAUMIDIEvents({event({0x91, 60, 100}, 0), event({0x91, 60, 0}, 12000), event({0x91, 61, 80}, 12000),
                               event({0x81, 61, 5}, 24000)});
    EXPECT_EQ(written(), (Lines{"1 0.0 note 1 60 100 64 0.5", "1 0.5 note 1 61 80 5 0.5"}));
}

TEST_F(Recording, AMetaEventKeepsTheTypeItWasMarkedWith) {
    recorder->start();
    auto marker = event({0xFD, 0x06, 0, 'a', 'b'}, 48000);
    marker->meta = 0x06;
    recorder->addAUMIDIEvent(*marker);
    lines.take();
    EXPECT_EQ(written(), Lines{"0 2.0 meta 06 6162"});
}

TEST_F(Recording, PositionsAndLengthsOutsideTheirRangeAreRefused) {
    recorder->start();
    const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        double startPosition;
        std::int64_t position;
        std::string line;
    };
    const Case cases[] = {
        {"an offset that is not a number", NAN, 0,
         "Fehler: Die Startposition nan ist keine gültige Sampleposition. Das Ereignis wurde verworfen."},
        {"an offset beyond 64 bits", 1e19, 0,
         "Fehler: Die Startposition 1e+19 ist keine gültige Sampleposition. Das Ereignis wurde verworfen."},
        {"a relative position beyond 64 bits", -1000.0, kMax,
         "Fehler: Die Position " + std::to_string(kMax) +
             " liegt zu weit von der Startposition entfernt. Das Ereignis wurde verworfen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->setStartPosition(c.startPosition);
        recorder->noteOnAtSamplePosition(0, 60, 100, c.position);
        recorder->controllerAtSamplePosition(0, 7, 1, c.position);
        EXPECT_EQ(lines.take(), Lines(2, c.line));
        EXPECT_TRUE(recorder->notes().empty());
    }
    recorder->setStartPosition(0.0);
    recorder->noteOnAtSamplePosition(0, 60, 100, std::numeric_limits<std::int64_t>::min());
    recorder->noteOffAtSamplePosition(0, 60, 0, kMax);
    EXPECT_EQ(lines.take(), Lines{"Fehler: Die Position " + std::to_string(kMax) +
                                  " liegt zu weit vom Beginn der Note entfernt. Das Ereignis wurde verworfen."});

    for (const std::int64_t length : {std::int64_t{-1}, std::int64_t{4}, std::int64_t{70000}}) {
        recorder->sysexAtSamplePosition(length, {0xF0, 1, 0xF7}, 0);
        EXPECT_EQ(lines.take(), Lines{"Fehler: Die Länge " + std::to_string(length) +
                                      " passt nicht zu den 3 Bytes der SysEx Nachricht. Das Ereignis wurde verworfen."});
    }
    EXPECT_TRUE(written().empty());
}

TEST_F(Recording, StopDropsOpenNotesAndResetEmptiesOnlyTheNodeTree) {
    recorder->start();
    recorder->noteOnAtSamplePosition(0, 60, 100, 0);
    recorder->noteOffAtSamplePosition(0, 60, 0, 24000);
    recorder->noteOnAtSamplePosition(0, 62, 100, 0);
    recorder->pause();
    EXPECT_TRUE(recorder->notes().empty());
    EXPECT_FALSE(recorder->isStarted());
    ASSERT_EQ(recorder->sequenceNode()->getTrack(0)->events().size(), 1u);

    recorder->reset();
    EXPECT_TRUE(recorder->sequenceNode()->getTrack(0)->events().empty());
    EXPECT_EQ(written(), Lines{"0 0.0 note 0 60 100 0 1.0"}) << "what was written into the tracks stays";
}

// A recording plays back at the times it was recorded, whatever the tempo it
// is saved at and whichever clock times it: notes a second apart (at 48 kHz
// on the sample path), read back by an independent reader through the
// file's tempo map. (The sample path used to divide by the tempo factor,
// (120 / bpm)^2 off: the notes of seven seconds played in 28 at 60 beats a
// minute; the wall clock counted two beats a second at every tempo; and a
// tempo beyond 12 to 1200 went into the file while the beats were counted
// at the held one.)
TEST_F(Recording, ARecordingPlaysAtTheTimesItWasRecordedAtEveryTempo) {
    test::TempDir folder;
    for (const bool onTheWallClock : {false, true}) {
        for (const double bpm : {6.0, 60.0, 90.0, 120.0, 240.0, 2400.0}) {
            SCOPED_TRACE(std::string(onTheWallClock ? "wall clock, " : "samples, ") + describe(bpm));
            const double heldBpm = std::clamp(bpm, 12.0, 1200.0);
            const auto recording = MIDISequence::make<ClockedRecorder>();
            recording->setTempoValue(bpm);
            recording->start();
            for (std::int64_t second = 0; second < 8; ++second) {
                const auto key = static_cast<std::uint8_t>(60 + second);
                if (onTheWallClock) {
                    recording->noteOn(0, key, 100);
                    recording->now += 0.5;
                    platform::dispatch::Clock::advance(0.5);
                    recording->noteOff(0, key, 0);
                    recording->now += 0.5;
                    platform::dispatch::Clock::advance(0.5);
                } else {
                    recording->noteOnAtSamplePosition(0, key, 100, second * 48000);
                    recording->noteOffAtSamplePosition(0, key, 0, second * 48000 + 24000);
                }
            }
            recording->stop();
            const auto path = (folder / ((onTheWallClock ? "wall" : "samples") + std::to_string(static_cast<int>(bpm)) +
                                         ".mid"))
                                  .string();
            recording->saveToFile(platform::foundation::URL::fileURL(path));
            lines.take();

            // Our own reader: a note every second, each half a second long.
            double seconds = 0.0;
            const auto sequence = recording->getMusicSequence();
            for (int second = 0; second < 8; ++second) {
                const double beat = second * heldBpm / 60.0;
                ASSERT_EQ(platform::musicsequence::MusicSequenceGetSecondsForBeats(sequence, beat, &seconds),
                          platform::musicsequence::noErr);
                EXPECT_NEAR(seconds, second, 1e-9);
            }
            const Lines notes = test::writtenEvents(*recording);
            ASSERT_EQ(notes.size(), 8u);
            if (!onTheWallClock && bpm == heldBpm) {
                EXPECT_EQ(notes[7], "0 " + describe(7 * heldBpm / 60.0) + " note 0 67 100 0 " +
                                        describe(0.5 * heldBpm / 60.0));
            }

            // Debian's mido, where it is installed.
            const auto heard = test::midoTimedChannelEvents(path);
            if (heard.empty()) {
                continue;
            }
            ASSERT_EQ(heard.size(), 8u);
            for (std::size_t n = 0; n < heard.size(); ++n) {
                // Within half a sample: a file's tempo is whole microseconds a beat.
                EXPECT_NEAR(heard[n].seconds, static_cast<double>(n), 0.5 / 48000.0) << n;
                EXPECT_EQ(heard[n].number, 60 + static_cast<int>(n));
            }
        }
    }
}

// The wall-clock path measures time on the steady clock: a wall clock set
// back an hour or on a day while a note is held moves no note, where it
// used to lose the note, put the next one 7,199 beats before the start or
// make a tenth of a second 180,000 beats long. The start time told stays
// the wall clock's.
TEST_F(Recording, AWallClockSetBackOrOnDuringANoteMovesNoNote) {
    for (const double step : {-3600.0, 86400.0}) {
        SCOPED_TRACE(step);
        recorder->clear();
        recorder->start();
        const double startedAt = recorder->now;
        EXPECT_EQ(recorder->startTime(), startedAt);
        wait(0.5);
        recorder->noteOn(0, 60, 100);
        wait(0.125);
        recorder->now += step;  // the wall clock is set: no time passes
        wait(0.125);
        recorder->noteOff(0, 60, 0);
        wait(0.25);
        recorder->noteOn(0, 62, 100);
        wait(0.25);
        recorder->noteOff(0, 62, 0);
        EXPECT_EQ(written(), (Lines{"0 1.0 note 0 60 100 0 0.5", "0 2.0 note 0 62 100 0 0.5"}));
        EXPECT_EQ(recorder->startTime(), startedAt) << "the start is told on the wall clock";
        EXPECT_TRUE(recorder->notes().empty());
        for (const std::string& line : lines.take()) {
            EXPECT_EQ(line.rfind("Info: Momentane Position ist: ", 0), 0u) << line;
        }
    }
}

}  // namespace
}  // namespace zov
