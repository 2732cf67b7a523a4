// The node tree written back into the music sequence.
#include "midi/sequence/midi_sequence.h"
#include "platform/midi/extended_tempo_event.h"
#include "tests/midi/sequence/sequence_test_support.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Lines;

// These tests build a node tree by hand, write it into a music sequence of four tracks and read
// the resulting events back. Nodes go in through the tree of the shared sequence, one of the
// writing calls carries them over, and eventsOf reads what a music track then holds. The sequence
// also prints lines into a shared collector, and taking them empties it, so a test that checks
// exact lines first has to drop what its own setup printed. Events mostly land in the music track
// of their own channel, whatever track node holds them.
struct Export : test::SequenceFixture {
    Export() { sequence->create(4); }

    std::vector<test::SeenEvent> eventsOf(std::uint32_t index) { return test::eventsOf(track(index)); }
    // The checked access makes an index without a track node throw, so a test with a wrong index
    // fails there and not on a stray pointer later.
    std::shared_ptr<TrackNode> trackNode(std::uint16_t index) {
        return sequence->getSequenceNode()->tracks().at(index);
    }

    // The first argument picks the track node and the rest go to the node's constructor unchanged.
    // The pointer returned is the one handed to the tree, so a test can still look at the node
    // after the export, for instance to see whether its position moved.
    template <typename Node, typename... Args>
    std::shared_ptr<Node> add(std::uint16_t trackIndex, Args&&... args) {
        auto node = std::make_shared<Node>(std::forward<Args>(args)...);
        trackNode(trackIndex)->addEvent(node);
        return node;
    }
    // The lines printed, without the writers' and the tempo walk's
    // informational ones.
    Lines exportLines() {
        // Taking the lines empties the collector, so whatever the prefixes below do not match is
        // gone for later checks too. The prefixes are a list of what may pass: "Fehler: Die Z"
        // lets "Die Ziel Spur" through but not "Die Tempo Spur" or "Die Quell Spur". A test on one
        // of those has to compare with EXPECT_LINES, and a new message needs its prefix here
        // before it can show up.
        Lines kept;
        for (const std::string& line : lines.take()) {
            if (line.starts_with("MIDISequence::Fehler: Eine Spur") || line.starts_with("MIDISequence::Info: E") ||
                line.starts_with("MIDISequence::Info: Note") || line.starts_with("MIDISequence::Warnung: Ein") ||
                line.starts_with("MIDISequence::Fehler: Das") || line.starts_with("MIDISequence::Fehler: Die Z") ||
                line == "MIDISequence::Info: .") {
                kept.push_back(line);
            }
        }
        return kept;
    }
};

// The missing music sequence is looked for before any argument: several of the calls also pass a
// null track, yet all six print the same line about the target sequence.
TEST_F(Export, WithoutAMusicSequenceNothingIsWrittenOrMoved) {
    const auto note = add<MidiNoteEvent>(0, 1.5, 1.0f, 0, 60, 100, 0);
    sequence->setMusicSequence(nullptr);
    // Drops what was printed so far, so that the six lines counted below come from the six calls
    // alone.
    lines.take();
    sequence->sequenceNodeToMusicSequence();
    sequence->trackNodeToMusicTrack(trackNode(0), nullptr);
    sequence->eventsToMusicTrack(note, nullptr, 2.0);
    sequence->trackNodeToMusicSequence(trackNode(0));
    sequence->patternNodeToMusicTrack(trackNode(0), nullptr);
    sequence->patternNodeToMusicSequence(trackNode(0));
    EXPECT_LINES(Lines(6, "MIDISequence::Fehler: Die Ziel Sequenz ist undefiniert."));
    // The call with offset 2.0 gave up before it touched the node; otherwise the position would
    // now be 3.5.
    EXPECT_EQ(note->position(), 1.5);
}

// With two arguments missing, the line shows which one is tested first. The track and event
// writers ask for the target track before the source, while the pattern writer asks for the
// pattern first and for the track after it.
TEST_F(Export, MissingArgumentsAreNamedInTheirOrder) {
    sequence->trackNodeToMusicTrack(nullptr, nullptr);
    sequence->trackNodeToMusicTrack(nullptr, track(0));
    sequence->patternNodeToMusicTrack(nullptr, nullptr);
    sequence->patternNodeToMusicTrack(trackNode(0), nullptr);
    sequence->eventsToMusicTrack(nullptr, nullptr);
    sequence->eventsToMusicTrack(nullptr, track(0));
    sequence->trackNodeToMusicSequence(nullptr);
    sequence->patternNodeToMusicSequence(nullptr);
    EXPECT_LINES(
        {"MIDISequence::Fehler: Die Ziel Spur ist undefiniert.",
         "MIDISequence::Fehler: Die Quell Spur ist undefiniert.",
         "MIDISequence::Fehler: Das Quell Pattern ist undefiniert.",
         "MIDISequence::Fehler: Die Ziel Spur ist undefiniert.", "MIDISequence::Fehler: Die Ziel Spur ist undefiniert.",
         "MIDISequence::Fehler: Das Event ist undefiniert.", "MIDISequence::Fehler: Die Quell Spur ist undefiniert.",
         "MIDISequence::Fehler: Das Quell Pattern ist undefiniert."});
    // This comes last because trackNode() in the calls above reads the tree that is taken away
    // here.
    sequence->setSequenceNode(nullptr);
    sequence->sequenceNodeToMusicSequence();
    EXPECT_LINES({"MIDISequence::Fehler: Die Quell Sequenz ist undefiniert."});
}

TEST_F(Export, TheWholeTreeReplacesTempoEventsAndTracks) {
    // A tempo event the tree knows nothing of. It has to be gone afterwards, so beat 2.0 is
    // missing from the tempos expected below.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(), 2.0, 60.0), noErr);
    test::addNote(track(3), 0.0, 3, 40);  // emptied: no track node writes into it
    // Its position is never set and comes back as beat 0.0 in the tempo track.
    const auto tempo1 = std::make_shared<TempoEvent>();
    tempo1->setValue(120.0);
    const auto tempo2 = std::make_shared<TempoEvent>();
    tempo2->setPosition(8.0);
    tempo2->setValue(90.0);
    sequence->getSequenceNode()->tempoTrack()->addEvent(tempo1);
    sequence->getSequenceNode()->tempoTrack()->addEvent(tempo2);
    add<MidiNoteEvent>(0, 1.0, 1.0f, 0, 60, 100, 0);
    add<MidiControllerEvent>(1, 6.0, 1, 7, 90);
    add<MetaMarkerEvent>(1, 12.0, "late");
    // A length far beyond any event, so that the 6.0 expected at the end can only come from a
    // fresh count and not from the larger of the old and the new value.
    sequence->setSequenceLength(50.0);
    sequence->sequenceNodeToMusicSequence();

    std::vector<std::pair<double, double>> tempos;
    // Each record is read as a tempo event without a look at its type. That holds here because
    // nothing else was put into the tempo track; with a meta event in it the type has to be tested
    // first.
    for (const auto& event : test::eventsOf(tempoTrack())) {
        tempos.emplace_back(event.time, event.as<platform::midi::ExtendedTempoEvent>().bpm);
    }
    EXPECT_EQ(tempos, (std::vector<std::pair<double, double>>{{0.0, 120.0}, {8.0, 90.0}}));
    // The marker of track node 1 goes by its own channel, 0.
    EXPECT_EQ(eventsOf(0).size(), 2u);
    // What remains for track 1 is the controller at beat 6.0. It is also the latest event that
    // counts for the length: the note starts at 1.0, and the tempo at 8.0 and the marker at 12.0
    // are left out.
    EXPECT_EQ(eventsOf(1).size(), 1u);
    EXPECT_TRUE(eventsOf(3).empty());
    // Meta and tempo events do not count for the length.
    EXPECT_EQ(sequence->getLength(), 6.0);
}

TEST_F(Export, ATrackNodeWithoutItsMusicTrackIsPassedOver) {
    // The music sequence has tracks 0 to 3, so channel 5 leads to none. The track is looked up by
    // channel and not by the place of the node in the tree, which would have found track 1.
    trackNode(1)->setChannel(5);
    add<MidiNoteEvent>(1, 0.0, 1.0f, 5, 60, 100, 0);
    add<MidiNoteEvent>(2, 0.0, 1.0f, 2, 61, 100, 0);
    sequence->sequenceNodeToMusicSequence();
    EXPECT_EQ(eventsOf(2).size(), 1u);
    // The second line belongs to the note of track node 2: the walk goes on after the failure, and
    // the note of the passed-over node prints nothing.
    EXPECT_EQ(exportLines(), (Lines{"MIDISequence::Fehler: Eine Spur 5 konnte nicht abgerufen werden.",
                                    "MIDISequence::Info: Eine Note wurde hinzugefügt."}));
}

TEST_F(Export, ARefusedTempoEventStopsTheWholeExport) {
    // An old note in a track that the export empties. Finding the track empty later shows two
    // things: the emptying came before the tempo events, and the new note was never written.
    test::addNote(track(0), 0.0, 0, 60);
    sequence->getSequenceNode()->tempoTrack()->addEvent(std::make_shared<TempoEvent>());
    add<MidiNoteEvent>(0, 0.0, 1.0f, 0, 60, 100, 0);
    faults::failNextCalls(faults::Call::MusicTrackNewExtendedTempoEvent, -50);
    sequence->sequenceNodeToMusicSequence();
    EXPECT_TRUE(eventsOf(0).empty());
    EXPECT_EQ(exportLines(), Lines{"MIDISequence::Fehler: Das Tempo Event konnte nicht eingefügt werden."});

    // Without a tempo track the export ends at once. The exact comparison proves it, since a note
    // written after the failure would have added its own line.
    faults::failNextCalls(faults::Call::MusicSequenceGetTempoTrack, -50);
    sequence->sequenceNodeToMusicSequence();
    EXPECT_LINES({"MIDISequence::Fehler: Die Tempo Spur konnte nicht abgerufen werden."});
}

TEST_F(Export, EachKindGoesThroughItsWriterAndSaysSo) {
    const auto track0 = track(0);
    // An UnknownEvent takes any status, which makes it a way to reach branches that have no node
    // class in this test. The writer is chosen by the status mask and not by the class of the
    // node.
    const auto offNode = std::make_shared<UnknownEvent>();
    offNode->setStatusMask(STATUS_NOTEOFF);
    const auto undefined = std::make_shared<UnknownEvent>();
    undefined->setStatusMask(STATUS_EOX);
    const auto user = std::make_shared<UserEvent>();  // 0xFF names a system reset
    user->data() = {1};
    // Each case names a node, the exact lines it prints and whether an event reaches the track.
    // Tempo and parameter nodes end in the meta branch with type 0x00, where they are warned about
    // and dropped, while a plain MetaEvent is written without a word.
    const struct {
        std::shared_ptr<EventNode> node;
        Lines lines;
        bool writes;
    } cases[] = {
        {std::make_shared<MidiNoteEvent>(0.0, 1.0f, 0, 60, 100, 0),
         {"MIDISequence::Info: Eine Note wurde hinzugefügt."},
         true},
        {offNode, {"MIDISequence::Info: Note Off nicht unterstützt."}, false},
        {std::make_shared<MidiPolyPressureEvent>(0.0, 0, 60, 1),
         {"MIDISequence::Info: Es wurde ein Polyphonic Aftertouch Event hinzugefügt."},
         true},
        {std::make_shared<MidiControllerEvent>(0.0, 0, 7, 1), {"MIDISequence::Info: ."}, true},
        {std::make_shared<SystemStopEvent>(0.0), {"MIDISequence::Info: ."}, true},
        {std::make_shared<TempoEvent>(),
         {"MIDISequence::Warnung: Ein üngültiges META Element (0x00) wurde gefunden."},
         false},
        {std::make_shared<AParameterEvent>(),
         {"MIDISequence::Warnung: Ein üngültiges META Element (0x00) wurde gefunden."},
         false},
        {std::make_shared<MetaUnknownEvent>(0.0, 1, test::Bytes{1}), {}, true},  // written as it stands
        {std::make_shared<MetaEvent>(), {}, true},
        {std::make_shared<MetaMarkerEvent>(0.0, "m"), {}, true},
        {undefined, {"MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden."}, false},
        {user, {"MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden."}, false},
    };
    // The track is not emptied between the cases, so the count only grows: 1 after the note, still
    // 1 after the note off, 2, 3 and 4 after pressure, controller and stop, and 7 once the three
    // meta nodes are in. A case that wrote twice or not at all would show at once.
    std::size_t written = 0;
    for (const auto& one : cases) {
        // The cases that print nothing have no first line to use as a name, so they are traced as
        // "meta".
        SCOPED_TRACE(one.lines.empty() ? "meta" : one.lines[0]);
        sequence->eventsToMusicTrack(one.node, track0);
        EXPECT_LINES(one.lines);
        written += one.writes ? 1 : 0;
        EXPECT_EQ(eventsOf(0).size(), written);
    }
}

TEST_F(Export, AWriterWithoutATrackStillGetsItsLine) {
    // Channel 9 has no music track here. The controller writer looks for the track of that channel
    // and does not fall back on track 0, which is passed in below.
    const auto controller = std::make_shared<MidiControllerEvent>(0.0, 9, 7, 1);
    sequence->eventsToMusicTrack(controller, track(0));
    const Lines printed = lines.take();
    // Only the last two lines are compared, because the lookup of the track may print its own
    // before them. Their order shows that the line of success follows the failure and does not
    // depend on it.
    EXPECT_EQ(Lines(printed.end() - 2, printed.end()),
              (Lines{"MIDISequence::Die Spur ist undefiniert.", "MIDISequence::Info: ."}));
}

// The offset is added to the node's stored position, not just to the time written. Writing the
// same node twice therefore adds it twice: 1.5 becomes 3.5 and then 5.5. A caller that wants the
// node unmoved has to pass no offset.
TEST_F(Export, AnOffsetMovesTheNodeItself) {
    const auto note = std::make_shared<MidiNoteEvent>(1.5, 1.0f, 0, 60, 100, 0);
    sequence->eventsToMusicTrack(note, track(0), 2.0);
    EXPECT_EQ(note->position(), 3.5);
    sequence->eventsToMusicTrack(note, track(0), 2.0);
    EXPECT_EQ(note->position(), 5.5);
    // The first event stays at 3.5 although its node has moved on, so the track holds the time as
    // it was when written.
    const auto events = eventsOf(0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].time, 3.5);
    EXPECT_EQ(events[1].time, 5.5);
    // A missing track is noticed before the offset is applied, so the position stays at 5.5 and
    // does not become 7.5.
    sequence->eventsToMusicTrack(note, nullptr, 2.0);
    EXPECT_EQ(note->position(), 5.5);
}

TEST_F(Export, ATrackNodeWritesItsEventsThenItsPatternsIntoTheirChannelsTracks) {
    // This note has to disappear, as the target track is emptied before the node is written into
    // it.
    test::addNote(track(0), 9.0, 0, 50);
    add<MidiNoteEvent>(0, 1.0, 1.0f, 2, 60, 100, 0);  // channel 2 inside track node 0
    add<MidiNoteEvent>(0, 2.0, 1.0f, 0, 61, 100, 0);
    const auto pattern = std::make_shared<PatternNode>();
    // With the offset applied, the pattern's note would stand at 4.5; it is expected at 0.5.
    pattern->setOffset(4.0);  // not consulted
    pattern->addEvent(std::make_shared<MidiNoteEvent>(0.5, 1.0f, 0, 62, 100, 0));
    trackNode(0)->addPattern(pattern);
    sequence->trackNodeToMusicTrack(trackNode(0), track(0));
    const auto zero = eventsOf(0);
    // The events come back in order of time and not of writing, so the pattern's note at 0.5
    // stands before the track node's own at 2.0.
    ASSERT_EQ(zero.size(), 2u);
    EXPECT_EQ(zero[0].time, 0.5);
    EXPECT_EQ(zero[1].time, 2.0);
    // Only the target track was named in the call, yet the note of channel 2 still went to track
    // 2.
    EXPECT_EQ(eventsOf(2).size(), 1u);
}

TEST_F(Export, WritingIntoTheEmptiedSequenceKeepsTheTempoTrack) {
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(), 0.0, 100.0), noErr);
    // Track 1 gets nothing from track node 0, so it is empty afterwards only if the call clears
    // the other tracks as well as the one it writes to.
    test::addNote(track(1), 0.0, 1, 50);
    add<MidiNoteEvent>(0, 1.0, 1.0f, 0, 60, 100, 0);
    sequence->trackNodeToMusicSequence(trackNode(0));
    EXPECT_EQ(eventsOf(0).size(), 1u);
    EXPECT_TRUE(eventsOf(1).empty());
    EXPECT_EQ(test::eventsOf(tempoTrack()).size(), 1u);

    // The pattern goes into the sequence that still holds the track node's note. One event in
    // track 0 afterwards, and not two, shows that this call empties the tracks as well.
    const auto pattern = std::make_shared<PatternNode>();
    pattern->addEvent(std::make_shared<MidiNoteEvent>(0.0, 1.0f, 0, 60, 100, 0));
    pattern->addEvent(std::make_shared<MidiNoteEvent>(0.0, 1.0f, 3, 60, 100, 0));
    sequence->patternNodeToMusicSequence(pattern);
    EXPECT_EQ(eventsOf(0).size(), 1u);
    EXPECT_EQ(eventsOf(3).size(), 1u);
    EXPECT_EQ(test::eventsOf(tempoTrack()).size(), 1u);
}

// Only tempo events give way to the tree's: the tempo track's other
// events stay. Those the tree holds (read into it, or written from it) are
// replaced by what it holds now, once, so writing again doubles nothing;
// one beside it (a time signature written straight into the tempo track)
// stays as it is, where every meta event of the tempo track used to go.
TEST_F(Export, TheTempoTrackKeepsWhatTheTreeDoesNotHoldAndHoldsTheRestOnce) {
    // The time signatures and key signatures of the tempo track, as
    // "<beat> <type> <payload>".
    const auto conductor = [&] {
        Lines found;
        for (const auto& event : test::eventsOf(tempoTrack())) {
            if (event.type == kMusicEventType_Meta) {
                // The first byte of a meta record is its type. A time signature at beat 0 with the
                // bytes 3, 2, 24, 8 becomes "0.0 58 03021808", as 24 is 18 in hexadecimal.
                found.push_back(describe(event.time) + " " + test::hex({event.record[0]}) + " " +
                                test::hex(event.metaPayload()));
            }
        }
        return found;
    };
    const auto tempos = [&] {
        std::vector<std::pair<double, double>> found;
        for (const auto& event : test::eventsOf(tempoTrack())) {
            // The type has to be tested before the record is read as a tempo event, because in
            // this test the track holds meta events too.
            if (event.type == kMusicEventType_ExtendedTempo) {
                found.emplace_back(event.time, event.as<platform::midi::ExtendedTempoEvent>().bpm);
            }
        }
        return found;
    };

    // A tree that never held the time signature beside it.
    test::addMeta(tempoTrack(), 0.0, 0x58, {3, 2, 24, 8});
    // This tempo stands at the same beat as the tree's own. Only the tree's 90.0 may be left, so
    // the old one is removed and not just joined by the new one.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(), 0.0, 100.0), noErr);
    const auto tempo = std::make_shared<TempoEvent>();
    tempo->setValue(90.0);
    sequence->getSequenceNode()->tempoTrack()->addEvent(tempo);
    sequence->sequenceNodeToMusicSequence();
    EXPECT_EQ(conductor(), Lines{"0.0 58 03021808"});
    EXPECT_EQ(tempos(), (std::vector<std::pair<double, double>>{{0.0, 90.0}}));

    // Read into the tree, it is the tree's: written whole twice, it stays
    // once; a key signature set beside the tree after the read stays too.
    sequence->musicSequenceToSequenceNode();
    // Added after the read, so the tree has no node for it and the exports below must leave it
    // alone.
    test::addMeta(tempoTrack(), 2.0, 0x59, {1, 0});
    // The first call has to replace the signature that was read, the second the one the first call
    // wrote. If either were not recognised as the tree's, it would be there twice.
    sequence->sequenceNodeToMusicSequence();
    sequence->sequenceNodeToMusicSequence();
    EXPECT_EQ(conductor(), (Lines{"0.0 58 03021808", "2.0 59 0100"}));
    EXPECT_EQ(tempos(), (std::vector<std::pair<double, double>>{{0.0, 90.0}}));

    // Moved in the tree, it moves in the track.
    std::shared_ptr<MetaTimeSignatureEvent> signature;
    // The signature came from the tempo track, but its node is found on track node 0 and not on
    // the tree's tempo track.
    for (const auto& node : nodesOf(0)) {
        if (const auto found = std::dynamic_pointer_cast<MetaTimeSignatureEvent>(node)) {
            signature = found;
        }
    }
    ASSERT_NE(signature, nullptr);
    signature->setPosition(4.0);
    // The copy at beat 0.0 has to go although its node now says 4.0, so what is replaced cannot be
    // found by the node's present position alone. The key signature keeps beat 2.0 and is now the
    // first of the two.
    sequence->sequenceNodeToMusicSequence();
    sequence->sequenceNodeToMusicSequence();
    EXPECT_EQ(conductor(), (Lines{"2.0 59 0100", "4.0 58 03021808"}));
}

}  // namespace
}  // namespace zov
