// The node tree as render-event lists for an audio unit.
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"
#include "tests/platform/musicsequence/note_lines.h"
#include "tests/support/temp_dir.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <tuple>

namespace zov {
namespace {

using namespace platform::musicsequence;
using platform::audiounit::AURenderEventMIDI;
using platform::audiounit::AURenderEventMIDISysEx;
using test::Bytes;
using test::Lines;

// What the full list's tempo step says of a tempo track without events.
const char* const kNoTempoEvents = "MIDISequence::Warnung: Die Spur enthält keine Daten.";

// Adds to the shared fixture a tree with two tracks and helpers to fill it and read both
// renderings: the full list of event objects and the compact list of plain records. Two tracks are
// needed to tell the order in which nodes are walked from the order in which they were added.
struct RenderEvents : test::SequenceFixture {
    RenderEvents() { sequence->create(2); }

    // Builds a node from the remaining arguments and files it straight into the tree, leaving the
    // platform's tracks alone. The node is returned so that a test can still alter it after it was
    // filed, as the pitch bend and zero-length cases do. An index beyond the two tracks throws
    // through at().
    template <typename Node, typename... Args>
    std::shared_ptr<Node> add(std::uint16_t trackIndex, Args&&... args) {
        auto node = std::make_shared<Node>(std::forward<Args>(args)...);
        sequence->getSequenceNode()->tracks().at(trackIndex)->addEvent(node);
        return node;
    }

    // A record stores three data bytes, while its length can be larger or smaller, so the copy is
    // cut at three to stay inside the array. A two-byte program change yields two bytes.
    static Bytes bytesOf(const AUMIDIEvent& record) {
        return Bytes(record.data, record.data + std::min<std::size_t>(record.length, 3));
    }

    // The notes' messages of both lists, as (time, status, key), in order;
    // the full list's tempo and meta events left out.
    using Timed = std::tuple<std::int64_t, int, int>;
    struct NoteMessages {
        std::vector<Timed> full;
        std::vector<Timed> records;
    };
    NoteMessages noteMessages(double samplerate) const {
        NoteMessages messages;
        for (const auto& event : sequence->nodesToAUMIDIEvent(samplerate)) {
            // The mask keeps the statuses 0x80 to 0x9F, which are note-offs and note-ons on any
            // channel: 0x91 & 0xE0 is 0x80, while a controller's 0xB0 gives 0xA0 and a meta
            // event's 0xFD gives 0xE0.
            if ((event->event().data[0] & 0xE0) == 0x80) {
                messages.full.emplace_back(event->event().eventSampleTime, event->event().data[0],
                                           event->event().data[1]);
            }
        }
        // The records are taken unfiltered, so a record of another kind would show up as a
        // difference from the expected notes.
        for (const AUMIDIEvent& record : sequence->nodesToAUMIDIEventRecords(samplerate)) {
            messages.records.emplace_back(record.eventSampleTime, record.data[0], record.data[1]);
        }
        return messages;
    }
};

TEST_F(RenderEvents, WithoutATreeBothListsAreEmptyAndSilent) {
    // With no tree the full list is left before its tempo step, so not even the warning about an
    // empty tempo track is printed.
    sequence->setSequenceNode(nullptr);
    EXPECT_TRUE(sequence->nodesToAUMIDIEvent(48000.0).empty());
    EXPECT_TRUE(sequence->nodesToAUMIDIEventRecords(48000.0).empty());
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(RenderEvents, ANoteIsANoteOnAndANoteOffAtHalfASecondPerBeat) {
    // At half a second per beat, 44100 Hz makes 22050 samples per beat. The start is 1.5 * 22050 =
    // 33075, and the end, at beat 2.0, is 44100.
    add<MidiNoteEvent>(0, 1.5, 0.5f, 0, 60, 100, 64);
    // The second argument is the cable number, which every event is to carry; the record list
    // takes none and leaves the cable at 0.
    const auto events = sequence->nodesToAUMIDIEvent(44100.0, 5);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->event().eventSampleTime, 33075);
    EXPECT_EQ(events[0]->array(), (Bytes{0x90, 60, 100}));
    EXPECT_EQ(events[0]->beats, 1.5);
    EXPECT_EQ(events[0]->duration, 0.5);
    EXPECT_EQ(events[0]->event().cable, 5);
    EXPECT_EQ(events[0]->event().eventType, AURenderEventMIDI);
    EXPECT_EQ(events[1]->event().eventSampleTime, 44100);
    EXPECT_EQ(events[1]->array(), (Bytes{0x80, 60, 0}));  // no release velocity
    EXPECT_EQ(events[1]->beats, 2.0);
    EXPECT_EQ(events[1]->duration, 0.0);

    const auto records = sequence->nodesToAUMIDIEventRecords(44100.0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].eventSampleTime, 33075);
    EXPECT_EQ(bytesOf(records[0]), (Bytes{0x90, 60, 100}));
    EXPECT_EQ(records[1].eventSampleTime, 44100);
    EXPECT_EQ(bytesOf(records[1]), (Bytes{0x80, 60, 0}));
    EXPECT_EQ(records[0].cable, 0);
    // The records are not chained to each other, although a second one follows this one.
    EXPECT_EQ(records[0].next, nullptr);
}

TEST_F(RenderEvents, ChannelMessagesCarryTheirBytes) {
    // Each case pairs a function that files one node with the bytes both lists must give for it.
    // The status byte is the message's base plus the channel: a controller on channel 3 gives 0xB0
    // + 3 = 0xB3.
    const struct {
        std::function<void()> add;
        Bytes bytes;
    } cases[] = {
        {[&] { add<MidiControllerEvent>(0, 0.0, 3, 7, 100); }, {0xB3, 0x07, 0x64}},
        {[&] { add<MidiProgramChangeEvent>(0, 0.0, 2, 5); }, {0xC2, 0x05}},
        {[&] { add<MidiChannelPressureEvent>(0, 0.0, 1, 9); }, {0xD1, 0x09}},
        {[&] {
             // The bend is filed with its defaults and its two bytes are then set in place. `msb`
             // becomes the first data byte and `lsb` the second.
             auto bend = add<MidiPitchBendEvent>(0);
             bend->bend()->msb = 0x40;
             bend->bend()->lsb = 0x01;
         },
         {0xE0, 0x40, 0x01}},
        {[&] { add<MidiPolyPressureEvent>(0, 0.0, 4, 60, 33); }, {0xA4, 60, 33}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.bytes[0]);
        // Clearing removes the nodes of the previous case but keeps the tracks, so that track 0
        // can be filled again and each list holds exactly one event.
        sequence->getSequenceNode()->clear();
        one.add();
        const auto events = sequence->nodesToAUMIDIEvent(48000.0);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->array(), one.bytes);
        EXPECT_EQ(events[0]->event().length, one.bytes.size());
        const auto records = sequence->nodesToAUMIDIEventRecords(48000.0);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(bytesOf(records[0]), one.bytes);
        // One line for two renderings: only the full list looks at the tempo track and warns that
        // it is empty.
        EXPECT_LINES({kNoTempoEvents});
    }
}

TEST_F(RenderEvents, MetaAndSystemExclusiveNodesCarryTheirDataInTheFullList) {
    add<MetaTextEvent>(0, 1.0, "abc");
    // The node takes its default position, which sorts it ahead of the text at beat 1.0 even
    // though it is filed second.
    const auto sysex = add<SystemExclusiveEvent>(0);
    sysex->setData(3, {0xF0, 0x7E, 0xF7});
    const auto events = sequence->nodesToAUMIDIEvent(48000.0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->array(), (Bytes{0xF0, 0x7E, 0xF7}));
    EXPECT_EQ(events[0]->event().eventType, AURenderEventMIDISysEx);
    // A meta event is packed as 0xFD, its type, a zero byte and then its data. The three letters
    // therefore make six bytes, and the length counts the packed form rather than the text alone.
    EXPECT_EQ(events[1]->array(), (Bytes{0xFD, 0x01, 0x00, 0x61, 0x62, 0x63}));
    EXPECT_EQ(events[1]->event().length, 6);
    EXPECT_EQ(events[1]->event().eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(events[1]->meta, 1);
    const Lines printed = lines.take();
    EXPECT_EQ(printed.back(), " S Y S E X : length = 3 : ");

    // A record has room for three bytes, so payloads do not fit. The system exclusive record keeps
    // only its status, and the meta record only 0xFD and the type. The system exclusive record is
    // still returned, although its event type gets it printed as invalid; the meta record is typed
    // as plain MIDI and prints nothing.
    const auto records = sequence->nodesToAUMIDIEventRecords(48000.0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(bytesOf(records[0]), (Bytes{0xF0, 0, 0}));
    EXPECT_EQ(records[0].eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(bytesOf(records[1]), (Bytes{0xFD, 0x01, 0}));
    EXPECT_EQ(records[1].eventType, AURenderEventMIDI);
    EXPECT_EQ(lines.take(), (Lines{"INVALID EVENT (type): AUMIDIEvent(next: nil, eventSampleTime: 0, eventType: 9, "
                                   "reserved: 0, length: 3, cable: 0, data: (240, 0, 0))"}));
}

TEST_F(RenderEvents, EmptyOrZeroPayloadsAreLeftOut) {
    // Three ways to have nothing to send, each with its own line: a meta event without data, one
    // that has data but a length of 0, and a user event whose data begins with 0, which is left
    // out although its second byte is 1.
    add<MetaEndOfTrackEvent>(0, 1.0);
    const auto zeroLength = add<MetaTextEvent>(0, 1.0, "a");
    zeroLength->setLength(0);
    const auto user = add<UserEvent>(0);
    user->setData(2, {0, 1});
    EXPECT_TRUE(sequence->nodesToAUMIDIEvent(48000.0).empty());
    const Lines printed = lines.take();
    EXPECT_EQ(printed.at(0), kNoTempoEvents);
    EXPECT_EQ(printed.at(1), "error: data count of meta is zero.");
    EXPECT_EQ(printed.at(2), "error: meta length is smaller than 1.");
    EXPECT_EQ(printed.back(), "error: data of user event is 0.");
    // The heading of the user event is printed before its data is judged, so it stands directly
    // ahead of the error.
    EXPECT_EQ(printed.at(printed.size() - 2), " U S E R E V E N T : length = 2 : ");
    // The record list drops the same nodes without printing anything.
    EXPECT_TRUE(sequence->nodesToAUMIDIEventRecords(48000.0).empty());
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(RenderEvents, OtherNodesArePlaceholdersInOneListAndStopsInTheOther) {
    // This tempo node sits on an ordinary track, so it does not count as content of the tempo
    // track and the warning still appears.
    add<TempoEvent>(0);
    add<SystemClockEvent>(0, 0.5);
    const auto events = sequence->nodesToAUMIDIEvent(48000.0);
    ASSERT_EQ(events.size(), 2u);
    // A node with no message of its own keeps its place as three zero bytes. Its sample time is
    // formed, 0.5 * 24000 = 12000, but its beat stays at 0.0.
    EXPECT_EQ(events[1]->array(), (Bytes{0, 0, 0}));
    EXPECT_EQ(events[1]->event().eventSampleTime, 12000);
    EXPECT_EQ(events[1]->beats, 0.0);
    EXPECT_LINES({kNoTempoEvents, "INVALID EVENT (status): Riv_Eriruz_Erazudare.AUMIDIEventEx",
                  "INVALID EVENT (status): Riv_Eriruz_Erazudare.AUMIDIEventEx"});
    // The record list makes no record for such a node and prints one line for each instead.
    EXPECT_TRUE(sequence->nodesToAUMIDIEventRecords(48000.0).empty());
    EXPECT_LINES(Lines(2, "stop"));
}

TEST_F(RenderEvents, TheListIsOrderedByTimeAndKeepsTheWalksOrderAtEqualTimes) {
    // The tempo event goes into the platform's tempo track, not into the tree, because that is
    // where the full list reads tempo from. It comes ahead of the nodes that share its time.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(), 0.0, 100.0), noErr);
    // The node on track 1 is filed first but must come after those of track 0 at the same time:
    // ties follow the walk over the tracks, not the order of filing.
    add<MidiControllerEvent>(1, 0.0, 1, 1, 1);
    add<MidiControllerEvent>(0, 0.0, 0, 2, 2);
    add<MidiNoteEvent>(0, 0.0, 0.0f, 0, 60, 100, 0);  // its note-off right after its note-on
    add<MidiProgramChangeEvent>(0, -0.5, 0, 3);
    add<MetaMarkerEvent>(0, 2.0, "m");
    // The controller inside the pattern (B0 09 09) is missing from the expected order: what a
    // track holds in patterns is not rendered into the list.
    const auto pattern = std::make_shared<PatternNode>();
    pattern->addEvent(std::make_shared<MidiControllerEvent>(0.0, 0, 9, 9));
    sequence->getSequenceNode()->tracks()[0]->addPattern(pattern);
    const auto events = sequence->nodesToAUMIDIEvent(48000.0);
    std::vector<Bytes> order;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The ids are the positions in the sorted list, so they must be given out after sorting.
        EXPECT_EQ(events[i]->id, static_cast<std::int64_t>(i));
        const Bytes bytes = events[i]->array();
        // Two bytes are enough to tell these events apart: the status and the program, controller,
        // key or meta type.
        order.push_back(Bytes(bytes.begin(), bytes.begin() + 2));
    }
    EXPECT_EQ(order, (std::vector<Bytes>{
                         {0xC0, 3}, {0xFD, 0x51}, {0xB0, 2}, {0x90, 60}, {0x80, 60}, {0xB1, 1}, {0xFD, 0x06}}));
    EXPECT_EQ(events[0]->event().eventSampleTime, -12000);
    EXPECT_EQ(events[1]->id, 1);  // the tempo event's place, no longer 1,000,000
}

// A note's end in samples is formed in single precision and the next
// note's start in double, so a note written to end where the next of its key
// begins can end a sample after it, or with it after its note-on: a unit
// would play the next note for one sample, or not at all. Such an end comes
// no later than the next note-on, and before it; nothing else moves.
TEST_F(RenderEvents, ANoteThatEndsWhereTheNextOfItsKeyBeginsEndsBeforeIt) {
    using T = Timed;
    struct Note {
        std::uint16_t track = 0;
        double position = 0.0;
        float duration = 0.0f;
        std::uint8_t channel = 0;
        std::uint8_t key = 60;
    };
    // At 48 kHz a 7-tick note (of 480 a beat) from tick 154 ends at sample
    // 8050; tick 161 begins at 8049.
    const auto tick = [](int ticks) { return ticks / 480.0; };
    // The length is a float, as in the node, because the single-precision product is what makes
    // the end come out a sample late: 7700 + 350 = 8050.
    const auto sevenTicks = static_cast<float>(tick(7));
    const Note first{0, tick(154), sevenTicks};
    // Only the first and last cases change the plain result. In the first, the end moves from 8050
    // to 8049. In the last, both messages fall on 12000 and the note-on is on the earlier track,
    // so the walk alone would put it before the note-off. The other cases must stay as the
    // formulas give them; a real overlap of a whole tick (8000 against 8050) is not shortened.
    const struct {
        const char* name;
        Note first;
        Note second;
        std::vector<T> expected;
    } cases[] = {
        {"the next note of its key", first, {0, tick(161), sevenTicks},
         {T{7700, 0x90, 60}, T{8049, 0x80, 60}, T{8049, 0x90, 60}, T{8399, 0x80, 60}}},
        {"a note of another key", first, {0, tick(161), sevenTicks, 0, 62},
         {T{7700, 0x90, 60}, T{8049, 0x90, 62}, T{8050, 0x80, 60}, T{8399, 0x80, 62}}},
        {"a note of the key on another channel", first, {0, tick(161), sevenTicks, 1},
         {T{7700, 0x90, 60}, T{8049, 0x91, 60}, T{8050, 0x80, 60}, T{8399, 0x81, 60}}},
        {"a note that begins a tick before the end", first, {0, tick(160), sevenTicks},
         {T{7700, 0x90, 60}, T{8000, 0x90, 60}, T{8050, 0x80, 60}, T{8350, 0x80, 60}}},
        {"a note that begins a tick after the end", first, {0, tick(162), sevenTicks},
         {T{7700, 0x90, 60}, T{8050, 0x80, 60}, T{8100, 0x90, 60}, T{8450, 0x80, 60}}},
        {"the next note in an earlier track, on the same sample", {1, 0.0, 0.5f}, {0, 0.5, 0.5f},
         {T{0, 0x90, 60}, T{12000, 0x80, 60}, T{12000, 0x90, 60}, T{24000, 0x80, 60}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one tree, and they use both tracks, so every track is emptied first.
        for (const auto& track : sequence->getSequenceNode()->tracks()) {
            track->clearEvents();
        }
        for (const Note& note : {c.first, c.second}) {
            add<MidiNoteEvent>(note.track, note.position, note.duration, note.channel, note.key, 100, 0);
        }
        const NoteMessages messages = noteMessages(48000.0);
        EXPECT_EQ(messages.full, c.expected);
        EXPECT_EQ(messages.records, c.expected);
        // A moved end keeps the beat the note's length gives it.
        std::vector<double> ends;
        for (const auto& event : sequence->nodesToAUMIDIEvent(48000.0)) {
            if ((event->event().data[0] & 0xF0) == 0x80) {
                ends.push_back(event->beats);
            }
        }
        std::vector<double> written;
        for (const Note& note : {c.first, c.second}) {
            written.push_back(note.position + static_cast<double>(note.duration));
        }
        // Both sides are sorted because the list is in time order while the notes are in the order
        // of the case. The beats are compared exactly, since they come from the same sum in double
        // precision.
        std::sort(ends.begin(), ends.end());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(ends, written);
    }
    lines.take();
}

// Files of back-to-back notes read into the tree: every note is heard for
// its length within a sample, at 48 kHz and at 960 Hz (a sample a tick).
// The times are the formulas' (start: position times samples per beat in
// double precision; end: the start plus the length times samples per beat in
// single precision), except that each end is held to the next note's start.
TEST_F(RenderEvents, NotesOfOneKeyThatFollowEachOtherAreEachHeardWhole) {
    test::TempDir folder;
    for (const auto& line : test::backToBackLines()) {
        const auto path = folder / (line.name + ".mid");
        const Bytes file = test::backToBackFile(line);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        sequence->loadFromFile(platform::foundation::URL::fileURL(path.string()));
        // Loading fills only the platform sequence; the tree, which both lists are rendered from,
        // is built by this step. The same sequence serves every line, so the import has to replace
        // the nodes of the previous file, which the count of notes below confirms.
        sequence->musicSequenceToSequenceNode();
        std::vector<std::shared_ptr<MidiNoteEvent>> notes;
        for (const auto& track : sequence->getSequenceNode()->tracks()) {
            for (const auto& node : track->events()) {
                if (const auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node)) {
                    notes.push_back(note);
                }
            }
        }
        ASSERT_EQ(notes.size(), line.lengths.size());
        for (const double samplerate : {48000.0, 960.0}) {
            SCOPED_TRACE(line.name + " at " + std::to_string(static_cast<int>(samplerate)) + " Hz");
            // At half a second per beat this is 24000 samples at 48 kHz and 480 at 960 Hz. With
            // 480 ticks to a beat, a tick lasts 50 samples or just one, and at one sample a tick
            // an error of a single sample is as long as the shortest note could be.
            const double perBeat = samplerate / 2.0;
            const auto start = [&](std::size_t n) {
                return static_cast<std::int64_t>(std::trunc(notes[n]->position() * perBeat));
            };
            std::vector<Timed> expected;
            int held = 0;
            for (std::size_t n = 0; n < notes.size(); ++n) {
                // The length is multiplied in single precision and cut to whole samples before it
                // is added to the already truncated start. Doing this in double precision would
                // give other ends than the ones rendered.
                const std::int64_t end =
                    start(n) + static_cast<std::int64_t>(notes[n]->duration() * static_cast<float>(perBeat));
                const bool last = n + 1 == notes.size();
                // Counts the ends that the formulas alone would put after the next start, which
                // are the ones the lists have to move.
                held += !last && end > start(n + 1) ? 1 : 0;
                expected.emplace_back(start(n), 0x90, 60);
                // The last note has no successor and keeps its computed end. For the others, a
                // note-off that shares its sample with the next note-on must come before it, so
                // the expected messages strictly alternate.
                expected.emplace_back(last ? end : std::min(end, start(n + 1)), 0x80, 60);
            }
            if (line.name == "legato") {
                // Makes sure the file really provokes the rounding: without late ends, the
                // comparisons below would pass even if no end were ever moved.
                EXPECT_GT(held, 40) << "ends the formulas put a sample late";
            }
            const NoteMessages messages = noteMessages(samplerate);
            EXPECT_EQ(messages.full, expected);
            EXPECT_EQ(messages.records, expected);

            std::vector<test::HeardMessage> heard;
            for (const auto& [time, status, key] : messages.records) {
                heard.push_back({time, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(key)});
            }
            // The last argument is the number of samples in a tick: 24000 / 480 = 50, or 480 / 480
            // = 1.
            EXPECT_EQ(test::notesNotHeardWhole(test::heardLengths(heard), line, perBeat / 480.0), 0)
                << "notes not heard for their length, of " << line.lengths.size();
        }
    }
    lines.take();
}

TEST_F(RenderEvents, NodesWhoseTimeOrStatusCannotBeFormedAreLeftOutWithALine) {
    add<MidiControllerEvent>(0, std::numeric_limits<double>::quiet_NaN(), 0, 1, 1);
    // 1e300 beats is finite, but its sample time lies far beyond what a 64-bit integer can hold.
    add<MidiControllerEvent>(0, 1e300, 0, 1, 1);
    add<MidiNoteEvent>(0, 1.0, std::numeric_limits<float>::infinity(), 0, 60, 100, 0);
    // At 24000 samples per beat each value is about 9.12e18, just under the 64-bit limit of about
    // 9.22e18, while start plus length is about 1.82e19.
    add<MidiNoteEvent>(0, 3.8e14, 3.8e14f, 0, 60, 100, 0);  // each time fits, their sum does not
    add<MidiPitchBendEvent>(0)->setChannel(0x20);           // 0xE0 + 0x20 leaves the byte
    // 0x90 + 0x70 is 0x100, one more than a byte can hold.
    add<MidiNoteEvent>(0, 1.0, 1.0f, 0x70, 60, 100, 0);
    add<MidiNoteEvent>(0, 1.0, 1.0f, 16, 60, 100, 0);  // would be A0 3C 64, then 90 3C 00
    // The one sound node stands last, which shows that a node left out does not end the walk.
    add<MidiControllerEvent>(0, 2.0, 0, 7, 7);
    const auto events = sequence->nodesToAUMIDIEvent(48000.0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->array(), (Bytes{0xB0, 7, 7}));
    // The lines follow the order in which the nodes were filed, not their positions: 1e+300 is
    // reported before 1.0. Nodes are judged during the walk, before any sorting. A rejected note
    // leaves neither its note-on nor its note-off behind.
    EXPECT_LINES({kNoTempoEvents, "error: the position nan has no sample time.",
                  "error: the position 1e+300 has no sample time.",
                  "error: the note at 1.0 has no sample time for its end.",
                  "error: the note at 380000000000000.0 has no sample time for its end.",
                  "error: status 224 and channel 32 do not make a status byte.",
                  "error: status 144 and channel 112 do not make a status byte.",
                  "error: status 144 and channel 16 do not make a status byte."});
    EXPECT_EQ(sequence->nodesToAUMIDIEventRecords(48000.0).size(), 1u);
}

TEST_F(RenderEvents, APayloadAnEventCannotHoldIsLeftOut) {
    // 70000 bytes are more than 65535, the largest count a 16-bit length can express. The event is
    // dropped whole rather than cut short.
    add<MetaSequencerSpecificEvent>(0, 0.0, 0, Bytes(70000, 1));
    // The length given here is 0, yet the line reports 70000 bytes: the size that counts is that
    // of the data itself.
    add<SystemExclusiveEvent>(0)->setData(0, Bytes(70000, 0xF0));
    EXPECT_TRUE(sequence->nodesToAUMIDIEvent(48000.0).empty());
    const Lines printed = lines.take();
    // The first line is the warning about the empty tempo track, so the meta error is the second.
    EXPECT_EQ(printed.at(1), "error: meta data of 70000 bytes does not fit an event.");
    EXPECT_EQ(printed.back(), "error: user event data of 70000 bytes does not fit an event.");
}

TEST_F(RenderEvents, PhraseEventsChangeNothing) {
    add<MidiNoteEvent>(0, 1.0, 1.0f, 0, 60, 100, 0);
    sequence->nodesToPhraseEvents();
    EXPECT_EQ(nodesOf(0).size(), 1u);
    EXPECT_TRUE(lines.take().empty());
}

}  // namespace
}  // namespace zov
