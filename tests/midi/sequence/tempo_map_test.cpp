// The tempo map: tempo events of the tempo track, the current tempo, and the
// tempo events as audio-unit events.
#include "common/text_extensions.h"
#include "midi/sequence/midi_sequence.h"
#include "platform/midi/extended_tempo_event.h"
#include "tests/midi/sequence/sequence_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Bytes;
using test::concat;
using test::Lines;
using test::statusReport;

// Reads and writes the tempo track directly through the platform, so that what the sequence claims
// about its tempo can be held against what the track really contains.
struct TempoMap : test::SequenceFixture {
    // (time, bpm) of the tempo track's extended tempo events.
    std::vector<std::pair<double, double>> tempos() {
        // Keeps the track's order and passes over other event types, so an unrelated event on the
        // tempo track does not disturb the comparison.
        std::vector<std::pair<double, double>> found;
        for (const auto& event : test::eventsOf(tempoTrack())) {
            if (event.type == kMusicEventType_ExtendedTempo) {
                found.emplace_back(event.time, event.as<platform::midi::ExtendedTempoEvent>().bpm);
            }
        }
        return found;
    }
    // Goes past the sequence, whose current tempo therefore does not follow. The call must
    // succeed, so a tempo that the platform refuses has to be put in another way.
    void addTempo(double at, double bpm) { ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(), at, bpm), noErr); }
};

TEST_F(TempoMap, TheSongLengthGrowsOnlyToGreaterNumbers) {
    sequence->ensureSongLength(4.0);
    // Equal, smaller and not a number. NaN makes every ordered comparison false, so a check
    // written as "not less than or equal" would let it through, while "greater than" keeps it out.
    for (const double length : {4.0, 2.0, std::numeric_limits<double>::quiet_NaN()}) {
        sequence->ensureSongLength(length);
        EXPECT_EQ(sequence->getLength(), 4.0);
    }
    sequence->ensureSongLength(4.5);
    EXPECT_EQ(sequence->getLength(), 4.5);
}

TEST_F(TempoMap, SettingTheTempoReplacesEveryTempoEventAndKeepsTheRest) {
    // Gives the removal something it must leave alone; it is the event of type 5 in the log below.
    test::addMeta(tempoTrack(), 0.0, META_TIMESIGNATURE, {4, 2, 24, 8});
    addTempo(4.0, 100.0);
    // Neighbouring events catch a loop that steps forward after a deletion: the iterator already
    // stands on the following event then, and the second tempo would be skipped.
    addTempo(4.0, 110.0);  // two in a row: both go
    sequence->setTempo(90.0);
    EXPECT_EQ(tempos(), (std::vector<std::pair<double, double>>{{0.0, 90.0}}));
    // The time signature and the new tempo at 0.0.
    EXPECT_EQ(test::eventsOf(tempoTrack()).size(), 2u);
    EXPECT_EQ(sequence->getTempo(), 90.0);
    // The order of the lines matters as well: the track is emptied of tempos before the new one is
    // reported.
    EXPECT_LINES({"MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.",
                  "MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type 5 gefunden.",
                  "MIDISequence::Info: Lösche Extended Tempo Message: 100.0, Position = 4.0",
                  "MIDISequence::Info: Lösche Extended Tempo Message: 110.0, Position = 4.0",
                  "Das Tempo der Sequenz wurde auf 90.0 gesetzt."});
    // Counts iterators that were created but not disposed of, so a path that forgets to release
    // one fails here.
    EXPECT_EQ(faults::liveIteratorCount(), 0);
}

TEST_F(TempoMap, ATempoChangeJoinsTheOthersAndLeavesTheCurrentTempo) {
    sequence->setTempo(90.0);
    lines.take();
    // With a position, the call inserts and removes nothing, in contrast to the form with one
    // argument, which clears the old tempos first.
    sequence->setTempo(140.0, 16.0);
    EXPECT_EQ(tempos(), (std::vector<std::pair<double, double>>{{0.0, 90.0}, {16.0, 140.0}}));
    EXPECT_EQ(sequence->getTempo(), 90.0);
    EXPECT_LINES({"MIDISequence::Info: Ein neues Tempo '140.0' wurde in die Tempo Spur eingefügt."});
}

TEST_F(TempoMap, WithoutAMusicSequenceNothingChanges) {
    // 99 differs from the 90 passed below and from the 120 that a read of tempo events leaves
    // behind, so either change would be seen at the end.
    sequence->setCurrentTempo(99.0);
    sequence->setMusicSequence(nullptr);
    lines.take();
    sequence->setTempo(90.0);
    sequence->setTempo(90.0, 1.0);
    sequence->removeTempoEvents(nullptr);
    EXPECT_TRUE(sequence->getTempoEvents(nullptr, 48000.0).empty());
    EXPECT_EQ(sequence->getTempoTrack(), nullptr);
    EXPECT_EQ(sequence->getTempo(), 99.0);
    // The last three lines are identical, so the test fixes how many there are but not which call
    // printed which.
    EXPECT_LINES({"MIDISequence::Fehler: Die Sequenz ist undefiniert. Tempo kann nicht gesetzt werden.",
                  "MIDISequence::Fehler: Die Sequenz ist undefiniert.",
                  "MIDISequence::Fehler: Die Sequenz ist undefiniert.",
                  "MIDISequence::Fehler: Die Sequenz ist undefiniert."});
}

TEST_F(TempoMap, TempoEventsBecomeSetTempoEventsForAnAudioUnit) {
    addTempo(2.0, 120.0);
    // A value unlike 120, so that the reset by the read can be seen.
    sequence->setCurrentTempo(77.0);
    const auto events = sequence->getTempoEvents(tempoTrack(), 48000.0);
    ASSERT_EQ(events.size(), 1u);
    const AUMIDIEventEx& event = *events[0];
    // Beat 2.0 at half a second per beat is one second, hence 48000 samples at this rate.
    EXPECT_EQ(event.event().eventSampleTime, 48000);
    EXPECT_EQ(event.event().eventType, platform::audiounit::AURenderEventMIDISysEx);
    EXPECT_EQ(event.event().length, 9);
    EXPECT_EQ(event.event().cable, 0);
    // The third byte is the whole tempo, 0x78 = 120. FF 51 03 opens a standard set-tempo meta
    // event with three data bytes, and 07 A1 20 is 500000, the microseconds per beat from 60000000
    // / 120.
    EXPECT_EQ(event.array(), (Bytes{0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    EXPECT_EQ(event.id, 1'000'000);
    EXPECT_EQ(event.duration, 120.0);
    EXPECT_EQ(event.beats, 0.0);
    EXPECT_EQ(event.meta, 127);
    EXPECT_EQ(sequence->getTempo(), 120.0);  // a read sets it back all the same
    EXPECT_LINES({"MIDISequence::Info: Extended Tempo Event: 120.0, Position = 2.0"});
}

TEST_F(TempoMap, TheWholeTempoAndItsThreeBytesFollowTheTempo) {
    const struct {
        double bpm;
        std::uint8_t whole;
        Bytes number;
    } cases[] = {
        {90.0, 90, {0x0A, 0x2C, 0x2A}},   {254.9, 254, {0x03, 0x97, 0x7A}}, {255.0, 120, {0x03, 0x97, 0x1E}},
        {100.7, 100, {0x09, 0x17, 0x75}}, {0.5, 0, {0x27, 0x0E, 0x00}},     {3.0, 3, {0x31, 0x2D, 0x00}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.bpm);
        // Empties the track between cases, so that the single event expected below is the one just
        // added.
        ASSERT_EQ(MusicTrackClear(tempoTrack(), 0.0, kMusicTimeStamp_EndOfTrack), noErr);
        addTempo(0.0, one.bpm);
        const auto events = sequence->getTempoEvents(tempoTrack(), 44100.0);
        ASSERT_EQ(events.size(), 1u);
        const Bytes bytes = events[0]->array();
        EXPECT_EQ(bytes[2], one.whole);
        // The number starts at index 6, behind the six leading bytes of the event.
        EXPECT_EQ(Bytes(bytes.begin() + 6, bytes.end()), one.number);
    }
}

TEST_F(TempoMap, SampleTimesCountHalfASecondPerBeatAndIdsStartAgainEachCall) {
    addTempo(1.5, 100.0);
    addTempo(3.0, 140.0);
    for (int call = 0; call < 2; ++call) {
        const auto events = sequence->getTempoEvents(tempoTrack(), 44100.0);
        ASSERT_EQ(events.size(), 2u);
        // 1.5 × 0.5 × 44100 = 33075, and 3.0 gives 66150. The tempos 100 and 140 do not enter into
        // it.
        EXPECT_EQ(events[0]->event().eventSampleTime, 33075);
        EXPECT_EQ(events[1]->event().eventSampleTime, 66150);
        // Checked in both rounds, so a counter that ran on between calls would fail in the second.
        EXPECT_EQ(events[0]->id, 1'000'000);
        EXPECT_EQ(events[1]->id, 1'000'001);
    }
    // A sample time past any 64-bit count is left out with a line.
    lines.take();
    // An infinite sample rate makes the sample time infinite. Converting that to an integer is
    // undefined in C++, so it has to be caught before the conversion.
    EXPECT_TRUE(sequence->getTempoEvents(tempoTrack(), std::numeric_limits<double>::infinity()).empty());
    const Lines printed = lines.take();
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[1],
              "MIDISequence::Warnung: Das Tempo Event 100.0, Position = 1.5 kann nicht umgerechnet werden und wird "
              "übersprungen.");
}


TEST_F(TempoMap, ATempoWithoutMicrosecondsPerBeatIsLeftOutWithALine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Dividing 60000000 by these gives infinity, a negative number, NaN, or zero, none of them a
    // usable length of a beat.
    for (const double bpm : {0.0, -60.0, nan, inf, -inf}) {
        SCOPED_TRACE(bpm);
        ASSERT_EQ(MusicTrackClear(tempoTrack(), 0.0, kMusicTimeStamp_EndOfTrack), noErr);
        // The platform refuses such tempos; a record put in unchecked stands
        // for one that got in some other way.
        const platform::midi::ExtendedTempoEvent bad{bpm};
        ASSERT_EQ(faults::addEventOfAnyType(tempoTrack(), 1.0, kMusicEventType_ExtendedTempo, &bad, sizeof bad), noErr);
        // A good event behind the bad one shows that reading goes on after the skip.
        addTempo(2.0, 100.0);
        lines.take();
        const auto events = sequence->getTempoEvents(tempoTrack(), 48000.0);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->duration, 100.0);
        // The first number goes to the good event, so a skipped one uses up no id.
        EXPECT_EQ(events[0]->id, 1'000'000);
        const Lines printed = lines.take();
        ASSERT_EQ(printed.size(), 3u);
        // The expected text formats the tempo with describe(), so the cases that are not finite
        // need no spelling of their own here.
        EXPECT_EQ(printed[1], "MIDISequence::Warnung: Das Tempo Event " + describe(bpm) +
                                  ", Position = 1.0 kann nicht umgerechnet werden und wird übersprungen.");
    }
}
TEST_F(TempoMap, AnEmptyTrackOrOneWithoutTempoEventsGivesNone) {
    // No event is on the track, so the 120 found after the read cannot come from one.
    sequence->setCurrentTempo(80.0);
    EXPECT_TRUE(sequence->getTempoEvents(tempoTrack(), 48000.0).empty());
    EXPECT_EQ(sequence->getTempo(), 120.0);
    EXPECT_LINES({"MIDISequence::Warnung: Die Spur enthält keine Daten."});
    test::addNote(track(0), 0.0, 0, 60);
    test::addChannelMessage(track(0), 1.0, 0xB0, 7, 1);
    // The given track is read, not the tempo track in its place: the note shows up as type 6 and
    // the channel message as type 7.
    EXPECT_TRUE(sequence->getTempoEvents(track(0), 48000.0).empty());
    EXPECT_LINES({"MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type 6 gefunden.",
                  "MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type 7 gefunden."});
    EXPECT_EQ(faults::liveIteratorCount(), 0);
}

TEST_F(TempoMap, FailuresAreLoggedAndOnlySomeReported) {
    addTempo(1.0, 100.0);
    faults::failNextCalls(faults::Call::MusicSequenceGetTempoTrack, -10858);
    sequence->setTempo(90.0);
    // The current tempo changes although no tempo track was found and nothing could be written.
    EXPECT_EQ(sequence->getTempo(), 90.0);
    EXPECT_LINES(concat({"MIDISequence::Fehler: -10858. \nDie Tempo Spur konnte nicht ermittelt werden."},
                        statusReport(-10858, "Spur wurde nicht gefunden.")));

    faults::failNextCalls(faults::Call::MusicTrackNewExtendedTempoEvent, -50);
    sequence->setTempo(90.0);
    EXPECT_EQ(sequence->getTempo(), 120.0);
    // The old tempo is gone although the new one was refused: removal comes first and is not
    // undone.
    EXPECT_TRUE(tempos().empty());
    const Lines refused = lines.take();
    // Only the last five lines are compared, since those of the removal come before them: two from
    // the split message and three from the report. EXPECT_LINES would split the message itself;
    // here printed() has to be called.
    EXPECT_EQ(Lines(refused.end() - 5, refused.end()),
              concat(test::printed({"MIDISequence::Fehler: -50. \nDas Tempo für die Sequenz konnte nicht festgelegt "
                                    "weren."}),
                     statusReport(-50, "Etwas ist fehlgeschlagen.")));

    faults::failNextCalls(faults::Call::MusicTrackNewExtendedTempoEvent, -50);
    sequence->setTempo(90.0, 4.0);
    EXPECT_LINES(concat({"MIDISequence::Fehler: -50. \nDas Tempo konnte nicht zur Tempo Spur hinzugefügt werden."},
                        statusReport(-50, "Etwas ist fehlgeschlagen.")));

    addTempo(1.0, 100.0);
    faults::failNextCalls(faults::Call::MusicEventIteratorDeleteEvent, -10857);
    sequence->removeTempoEvents(tempoTrack());
    // The event outlives its refused deletion, and the single pair of lines for it below shows
    // that the loop does not try again.
    EXPECT_EQ(tempos().size(), 1u);
    EXPECT_LINES(concat({"MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.",
                         "MIDISequence::Info: Lösche Extended Tempo Message: 100.0, Position = 1.0",
                         "MIDISequence::Warnung: -10857. \nEin Tempo Event konnte nicht gelöscht werden."},
                        statusReport(-10857, "Ende der Spur.")));

    // An event whose information cannot be read is neither deleted nor
    // reported.
    faults::failNextCalls(faults::Call::MusicEventIteratorGetEventInfo, -10857);
    sequence->removeTempoEvents(tempoTrack());
    EXPECT_EQ(tempos().size(), 1u);
    EXPECT_LINES({"MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.",
                  "MIDISequence::Warnung: -10857. \nZum Event konnten keine Timestamp Informationen abgerufen "
                  "werden."});

    // A failure while stepping through the track ends the log with the status report. Its three
    // lines are compared, not the text before them.
    for (const faults::Call call :
         {faults::Call::MusicEventIteratorHasNextEvent, faults::Call::MusicEventIteratorNextEvent}) {
        faults::failNextCalls(call, -10857);
        sequence->getTempoEvents(tempoTrack(), 48000.0);
        const Lines printed = lines.take();
        EXPECT_EQ(Lines(printed.end() - 3, printed.end()), statusReport(-10857, "Ende der Spur."));
    }

    faults::failNextCalls(faults::Call::NewMusicEventIterator, -50);
    sequence->getTempoEvents(tempoTrack(), 48000.0);
    faults::failNextCalls(faults::Call::MusicEventIteratorHasCurrentEvent, -50);
    sequence->getTempoEvents(tempoTrack(), 48000.0);
    // Neither failure is followed by a status report, unlike those during stepping.
    EXPECT_LINES({"MIDISequence::Fehler: -50. \nEs konnte kein Iterator erzeugt werden.",
                  "MIDISequence::Fehler: -50. \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur "
                  "befinden."});
    // The last read failed after its iterator had been created, so this also covers the release on
    // that early way out.
    EXPECT_EQ(faults::liveIteratorCount(), 0);
}

}  // namespace
}  // namespace zov
