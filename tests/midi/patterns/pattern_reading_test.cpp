// A music sequence read back into a pattern song: the walk of each track, the
// tags choosing the pattern of what follows them.
#include "platform/midi/extended_tempo_event.h"
#include "tests/midi/patterns/pattern_test_support.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Bytes;
using test::fieldsOf;
using test::Lines;

// Banner lines printed around a read. The walk test at the end compares the complete output of a
// read with them, so a change of a single hyphen breaks it.
const char* const kStart =
    "--------------------------------- Pattern Sequence ------------------------------------START";
const char* const kStop =
    "--------------------------------- Pattern Sequence -------------------------------------STOP";

// Fixture for songs read from a hand-built sequence. A test calls prepare(), adds events to the
// tempo track or to file.tracks, calls read(), and then looks at the patterns, at the tree and at
// the names the recorder collected.
struct PatternReading : test::SongFixture {
    test::SequenceWithTracks file;

    // A song that reads `trackCount` tracks put together by hand.
    void prepare(int trackCount) {
        file = test::newSequence(trackCount);
        // The song works on this very sequence, not on a copy: events a test adds to file.tracks
        // after prepare() are found by the next read.
        song->setMusicSequence(file.sequence);
        song->setDelegate(recorder);
    }
    MusicTrack tempo() const {
        MusicTrack track;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and compile
        // only in functions that return void.
        EXPECT_EQ(MusicSequenceGetTempoTrack(file.sequence, &track), noErr);
        return track;
    }
    // Reads the song and gives the lines printed meanwhile.
    Lines read() {
        // Drops the lines printed before, so that what is returned belongs to this read alone.
        lines.take();
        song->musicTrackToPatterns();
        return lines.take();
    }
    template <typename T>
    std::shared_ptr<T> eventOf(std::uint16_t section, std::uint8_t channel, std::size_t index) const {
        const auto& events = pattern(section, channel)->events();
        // An index past the end is noted as a failure and then answered with null instead of
        // reading out of bounds. Null also means that the event is of another type than T, so
        // tests check the result before they use it.
        EXPECT_LT(index, events.size());
        return index < events.size() ? std::dynamic_pointer_cast<T>(events[index]) : nullptr;
    }
};

TEST_F(PatternReading, TheTagsChooseThePatternOfWhatFollowsThem) {
    prepare(2);
    // The payload is the section number with its high byte first: {0, 1} is 0 * 256 + 1 = 1. The
    // channel is still 0 at this point, so the tag itself lands in pattern (1, 0).
    test::addMeta(file.tracks[0], 0.0, META_SEQUENCENUMBER, {0, 1});
    test::addMeta(file.tracks[0], 0.0, META_CHANNELPREFIX, {3});
    // 0xB5 is a controller on channel 5, while the tag chose channel 3. The tag decides the
    // pattern and the event keeps its own channel, so the node lies in (1, 3) and still says 5.
    test::addChannelMessage(file.tracks[0], 1.0, 0xB5, 7, 100);
    test::addMeta(file.tracks[0], 2.0, META_TEXT, {'a'});
    // The tags come in the other order here. The choice made in the first track still stands, so
    // this channel tag joins (1, 3); the section tag after it changes only the section and lands
    // in (2, 3).
    test::addMeta(file.tracks[1], 0.0, META_CHANNELPREFIX, {3});
    test::addMeta(file.tracks[1], 0.0, META_SEQUENCENUMBER, {0, 2});
    test::addMeta(file.tracks[1], 1.0, META_TEXT, {'b'});
    read();

    // Naming section 2 gives the song every section up to it: 0, 1 and 2.
    ASSERT_EQ(song->sections().size(), 3u);
    EXPECT_EQ(pattern(1, 0)->getEventCount(), 1);  // the section tag, met before the channel's
    ASSERT_EQ(pattern(1, 3)->getEventCount(), 4);  // the second track's channel tag ends here
    const auto controller = eventOf<MidiControllerEvent>(1, 3, 1);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->channel(), 5);
    EXPECT_EQ(controller->number(), 7);
    EXPECT_EQ(controller->value(), 100);
    EXPECT_EQ(controller->position(), 1.0);
    ASSERT_EQ(pattern(2, 3)->getEventCount(), 2);
    EXPECT_EQ(eventOf<MetaTextEvent>(2, 3, 1)->getText(), "b");
    // The indices and the current pattern stay where the last tag put them once the read is over.
    EXPECT_EQ(song->currentPatternIndex(), 2);
    EXPECT_EQ(song->currentChannelIndex(), 3);
    EXPECT_EQ(song->currentPattern(), pattern(2, 3));
    // Sections the file asked for hold only what it gave them; the first
    // keeps its name, the file having given its first pattern nothing.
    EXPECT_TRUE(pattern(1, 1)->isEmpty());
    EXPECT_EQ(pattern(0, 0)->getEventCount(), 1);
    // In an ordinary track the tags are events like the others: each becomes a node and is
    // reported to the delegate.
    EXPECT_EQ(recorder->names(),
              (std::vector<std::string>{"foundMetaSequenceNumberEvent", "foundMetaChannelPrefixEvent",
                                        "foundControllerEvent", "foundMetaTextEvent", "foundMetaChannelPrefixEvent",
                                        "foundMetaSequenceNumberEvent", "foundMetaTextEvent"}));
}

TEST_F(PatternReading, UserDataAndTempoEventsGoToTheTreeAndNotesToTheirPattern) {
    prepare(3);
    // The read fills the tree it is given and does not replace it, which is why the pointer
    // fetched after the first read still serves after the second.
    song->setSequenceNode(SequenceNode::create(3));
    // No tags stand before this event, so it stays a tempo event of the tree and does not become a
    // pattern's set-tempo event.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo(), 8.0, 90.0), noErr);
    test::addMeta(tempo(), 0.0, META_TIMESIGNATURE, {4, 2, 24, 8});
    test::addNote(file.tracks[2], 3.0, 5, 60, 100, 4.0f);
    ExtendedNoteOnEvent extended{};
    extended.instrumentID = 7;
    // The extended note leaves no node: track 2 of the tree stays empty, the first pattern gets
    // nothing for it and no callback names it. Its position, 12, is the latest of all and shows
    // only in getLength().
    ASSERT_EQ(MusicTrackNewExtendedNoteEvent(file.tracks[2], 12.0, &extended), noErr);
    // A set-tempo event met in an ordinary track goes to the pattern, not to the tree's tempo
    // track.
    test::addMeta(file.tracks[2], 4.0, META_SETTEMPO, {0x07, 0xA1, 0x20});
    // User data goes to the tree's track with the same index as the track it was read from, here
    // 1.
    test::addUserData(file.tracks[1], 1.0, {1, 2, 3});
    read();

    const auto tree = song->getSequenceNode();
    ASSERT_EQ(tree->tempoTrack()->getEventCount(), 1);
    const auto tempoNode = std::dynamic_pointer_cast<TempoEvent>(tree->tempoTrack()->events()[0]);
    ASSERT_NE(tempoNode, nullptr);
    EXPECT_EQ(tempoNode->value(), 90.0);
    EXPECT_EQ(tempoNode->position(), 8.0);
    EXPECT_TRUE(tree->tracks()[2]->isEmpty());
    ASSERT_EQ(tree->tracks()[1]->getEventCount(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<UserEvent>(tree->tracks()[1]->events()[0])->data(), (Bytes{1, 2, 3}));
    // The tempo track's meta event, the note and the set-tempo event are the
    // first pattern's, no tags having chosen another; the file gave it
    // something, so the fresh name went.
    ASSERT_EQ(pattern(0, 0)->getEventCount(), 3);
    // The order of the nodes is the order of the walk: the tempo track's time signature first,
    // then track 2 by time, the note at 3.0 before the set-tempo event at 4.0.
    EXPECT_NE(eventOf<MetaTimeSignatureEvent>(0, 0, 0), nullptr);
    const auto note = eventOf<MidiNoteEvent>(0, 0, 1);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->channel(), 5);
    EXPECT_EQ(note->number(), 60);
    EXPECT_NE(eventOf<MetaSetTempoEvent>(0, 0, 2), nullptr);
    // The extended note counts, the note's length does not.
    EXPECT_EQ(song->getLength(), 12.0);
    EXPECT_EQ(song->currentPatternIndex(), 0);
    EXPECT_EQ(song->currentChannelIndex(), 0);
    // The time signature at 0.0 comes before the tempo event at 8.0 although it was added later,
    // since a track is walked by time. The user event of track 1 comes before everything of track
    // 2.
    EXPECT_EQ(recorder->names(),
              (std::vector<std::string>{"foundMetaTimeSignatureEvent", "foundTempoEvent", "foundUserEvent",
                                        "foundNoteEvent", "foundMetaSetTempoEvent"}));

    // A second read begins with an empty tree.
    read();
    // One event still, not two: the second read did not add to what the first had left.
    EXPECT_EQ(tree->tempoTrack()->getEventCount(), 1);
    EXPECT_EQ(tree->tracks()[1]->getEventCount(), 1);
}

TEST_F(PatternReading, TagsOfTheTempoTrackClaimWhatFollowsThemForTheirPattern) {
    prepare(2);
    // Puts both tags at one time, so that a claim names channel and section in full and takes over
    // neither from the claim before it. What is claimed has to be added after them, because events
    // of the same time are met in the order they were added.
    const auto claim = [&](double at, std::uint8_t channel, std::uint8_t section) {
        test::addMeta(tempo(), at, META_CHANNELPREFIX, {channel});
        test::addMeta(tempo(), at, META_SEQUENCENUMBER, {0, section});
    };
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo(), 0.0, 100.0), noErr);  // the song's tempo map
    claim(1.0, 2, 1);
    test::addMeta(tempo(), 1.0, META_TIMESIGNATURE, {6, 3, 36, 8});
    claim(2.0, 4, 1);
    // The claim turns this tempo event into a set-tempo event of pattern (1, 4): 60,000,000 µs /
    // 120 beats = 500,000 µs a beat, which is the bytes 07 A1 20 checked below.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo(), 2.0, 120.0), noErr);  // as a file's reader leaves it
    // The claim at 2.0 does not reach an event at 3.0, so this one stays in the tree.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo(), 3.0, 90.0), noErr);   // claimed by nothing
    read();

    const auto tree = song->getSequenceNode();
    // The events at 0.0 and 3.0; the one at 2.0 went to its pattern and is not kept here as well.
    ASSERT_EQ(tree->tempoTrack()->getEventCount(), 2);
    EXPECT_EQ(std::dynamic_pointer_cast<TempoEvent>(tree->tempoTrack()->events()[1])->value(), 90.0);
    ASSERT_EQ(song->sections().size(), 2u);
    // Differs from ordinary tracks, where the tag counts as an event of the pattern it chooses. A
    // tag of the tempo track makes no node and no callback, so the list of names below holds none.
    ASSERT_EQ(pattern(1, 2)->getEventCount(), 1);  // the tags are the song's, not the pattern's
    EXPECT_NE(eventOf<MetaTimeSignatureEvent>(1, 2, 0), nullptr);
    ASSERT_EQ(pattern(1, 4)->getEventCount(), 1);
    const auto setTempo = eventOf<MetaSetTempoEvent>(1, 4, 0);
    ASSERT_NE(setTempo, nullptr);
    EXPECT_EQ(setTempo->data(), (Bytes{0x07, 0xA1, 0x20}));
    EXPECT_EQ(setTempo->position(), 2.0);
    EXPECT_EQ(recorder->names(),
              (std::vector<std::string>{"foundTempoEvent", "foundMetaTimeSignatureEvent", "foundMetaSetTempoEvent",
                                        "foundTempoEvent"}));
    // The claimed tempo event is in the tempo track as the song wrote it, so
    // a second read finds the same.
    read();
    // setTempo still holds the node of the first read, so the two reads can be compared field by
    // field.
    EXPECT_EQ(fieldsOf(*pattern(1, 4)->events()[0]), fieldsOf(*setTempo));
    EXPECT_EQ(tree->tempoTrack()->getEventCount(), 2);
}

TEST_F(PatternReading, MetaEventsOfEveryKindKeepTheirTypeLengthAndFirst1024Bytes) {
    prepare(1);
    test::addMeta(file.tracks[0], 0.0, META_PROGRAMNAME, {'p'});
    test::addMeta(file.tracks[0], 1.0, META_DEVICENAME, {'d'});
    // A type with no node class of its own. It becomes a MetaUnknownEvent whose type() answers
    // META_UNKNOWN, not 0x4B, while payload and length are kept.
    test::addMeta(file.tracks[0], 2.0, 0x4B, {9, 8});
    // Longer than the 1024 bytes a node keeps, so that the cut shows.
    test::addMeta(file.tracks[0], 3.0, META_SPECIFIC, test::countingBytes(1500));
    const Lines printed = read();

    // Exactly the four added events: the name a fresh first pattern carries is gone once the file
    // gives that pattern something.
    ASSERT_EQ(pattern(0, 0)->getEventCount(), 4);
    EXPECT_EQ(eventOf<MetaProgramNameEvent>(0, 0, 0)->type(), META_PROGRAMNAME);
    EXPECT_EQ(eventOf<MetaDeviceNameEvent>(0, 0, 1)->type(), META_DEVICENAME);
    const auto unknown = eventOf<MetaUnknownEvent>(0, 0, 2);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->type(), META_UNKNOWN);
    EXPECT_EQ(unknown->length(), 2u);
    EXPECT_EQ(unknown->data(), (Bytes{9, 8}));
    const auto big = eventOf<MetaSequencerSpecificEvent>(0, 0, 3);
    // length() tells the size in the file, 1500, while data() holds only the first 1024 bytes.
    // Code that walks data() must therefore go by its size and not by length().
    EXPECT_EQ(big->length(), 1500u);
    EXPECT_EQ(big->data(), test::countingBytes(1024));
    EXPECT_TRUE(test::hasLine(printed, "Warnung: Unbekanntes Meta Event erhalten."));
    EXPECT_EQ(recorder->names(),
              (std::vector<std::string>{"foundMetaProgramNameEvent", "foundMetaDeviceNameEvent",
                                        "foundMetaUnknownEvent", "foundMetaSequencerSpecificEvent"}));
}

TEST_F(PatternReading, EveryMetaKindBecomesItsNodeAndCallback) {
    prepare(1);
    // One row for each kind. The two tags choose section 0 and channel 0, which are chosen
    // already, so all rows end up in the first pattern. The unknown type has to stay the last row,
    // since the check of types below relies on it.
    const struct {
        std::uint8_t type;
        Bytes payload;
        const char* callback;
    } kinds[] = {
        {META_SEQUENCENUMBER, {0, 0}, "foundMetaSequenceNumberEvent"},
        {META_TEXT, {'t'}, "foundMetaTextEvent"},
        {META_COPYRIGHT, {'c'}, "foundMetaCopyrightEvent"},
        {META_TRACKNAME, {'n'}, "foundMetaTrackNameEvent"},
        {META_INSTRUMENTNAME, {'i'}, "foundMetaInstrumentNameEvent"},
        {META_LYRICS, {'l'}, "foundMetaLyricsEvent"},
        {META_MARKER, {'m'}, "foundMetaMarkerEvent"},
        {META_CUEPOINT, {'q'}, "foundMetaCuePointEvent"},
        {META_PROGRAMNAME, {'p'}, "foundMetaProgramNameEvent"},
        {META_DEVICENAME, {'d'}, "foundMetaDeviceNameEvent"},
        {META_CHANNELPREFIX, {0}, "foundMetaChannelPrefixEvent"},
        {META_MIDIPORT, {1}, "foundMetaMidiPortEvent"},
        {META_SETTEMPO, {0x07, 0xA1, 0x20}, "foundMetaSetTempoEvent"},
        {META_SMTPOFFSET, {1, 2, 3, 4, 5}, "foundMetaSMTPOffsetEvent"},
        {META_TIMESIGNATURE, {4, 2, 24, 8}, "foundMetaTimeSignatureEvent"},
        {META_KEYSIGNATURE, {1, 0}, "foundMetaKeySignatureEvent"},
        {META_SPECIFIC, {0x43, 1}, "foundMetaSequencerSpecificEvent"},
        {0x4B, {9}, "foundMetaUnknownEvent"},
    };
    std::vector<std::string> expected;
    double at = 0.0;
    for (const auto& kind : kinds) {
        // Half a beat between events makes the order of the pattern the order of the table, so
        // that row i can be compared with event i.
        test::addMeta(file.tracks[0], at, kind.type, kind.payload);
        at += 0.5;
        expected.push_back(kind.callback);
    }
    read();
    EXPECT_EQ(recorder->names(), expected);
    const auto& events = pattern(0, 0)->events();
    // Has to stop the test on a difference, because the loop uses the same index for both lists.
    ASSERT_EQ(events.size(), std::size(kinds));
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto meta = std::dynamic_pointer_cast<MetaEvent>(events[i]);
        ASSERT_NE(meta, nullptr) << i;
        EXPECT_EQ(meta->type(), i + 1 < events.size() ? kinds[i].type : META_UNKNOWN) << i;
        EXPECT_EQ(meta->data(), kinds[i].payload) << i;
    }
}

TEST_F(PatternReading, ChannelSystemAndOtherEventsGoToTheChosenPattern) {
    prepare(1);
    const MusicTrack track = file.tracks[0];
    test::addMeta(track, 0.0, META_CHANNELPREFIX, {2});
    double at = 1.0;
    // Each message gets a beat of its own, beginning at 1.0, which fixes the order of the nodes
    // checked below.
    const auto message = [&](std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0) {
        test::addChannelMessage(track, at, status, data1, data2);
        at += 1.0;
    };
    message(0xB5, 7, 100);
    // The node takes the data bytes in the order of the message: the first, 0x00, as msb and the
    // second, 0x40, as lsb. The song position message below is read the same way.
    message(0xE3, 0x00, 0x40);
    // A note-on that comes as a plain channel message makes no note node. It becomes an
    // UnknownEvent whose channel is 0, not the 3 of its status byte.
    message(0x93, 60, 100);
    message(0xF8);
    message(0xF2, 0x10, 0x20);
    message(0xF1, 0x35);
    // Leaves no node but uses up beat 7. From here on a node's index is one less than its beat:
    // 0xF4 is at beat 8 and index 7.
    message(0xF0);
    message(0xF4);
    test::addRawData(track, at++, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    test::addRawData(track, at++, test::countingBytes(1500));
    const ParameterEvent parameter{.parameterID = 3};
    ASSERT_EQ(MusicTrackNewParameterEvent(track, at++, &parameter), noErr);
    const AUPresetEvent preset{};
    ASSERT_EQ(MusicTrackNewAUPresetEvent(track, at++, &preset), noErr);
    // Event types the walk has no node class for. Each still becomes an UnknownEvent at its own
    // time and is not dropped.
    for (const MusicEventType type : {0u, 2u, 11u}) {
        const std::uint32_t record = 0;
        ASSERT_EQ(faults::addEventOfAnyType(track, at++, type, &record, sizeof record), noErr);
    }
    read();

    const auto& events = pattern(0, 2)->events();
    ASSERT_EQ(events.size(), 15u);  // the tag, then one node per event but the bare 0xF0
    const auto controller = std::dynamic_pointer_cast<MidiControllerEvent>(events[1]);
    EXPECT_EQ(controller->channel(), 5);
    const auto bend = std::dynamic_pointer_cast<MidiPitchBendEvent>(events[2]);
    EXPECT_EQ(bend->channel(), 3);
    EXPECT_EQ(bend->bend()->msb, 0x00);
    EXPECT_EQ(bend->bend()->lsb, 0x40);
    EXPECT_EQ(std::dynamic_pointer_cast<UnknownEvent>(events[3])->channel(), 0);
    EXPECT_NE(std::dynamic_pointer_cast<SystemClockEvent>(events[4]), nullptr);
    const auto songPosition = std::dynamic_pointer_cast<SystemSongPositionPointerEvent>(events[5]);
    EXPECT_EQ(songPosition->msb(), 0x10);
    EXPECT_EQ(songPosition->lsb(), 0x20);
    EXPECT_EQ(std::dynamic_pointer_cast<SystemTimeCodeEvent>(events[6])->value(), 0x35);
    EXPECT_NE(std::dynamic_pointer_cast<UnknownEvent>(events[7]), nullptr);  // 0xF4
    const auto sysex = std::dynamic_pointer_cast<SystemExclusiveEvent>(events[8]);
    EXPECT_EQ(sysex->length(), 6u);
    EXPECT_EQ(sysex->data(), (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    const auto long_sysex = std::dynamic_pointer_cast<SystemExclusiveEvent>(events[9]);
    EXPECT_EQ(long_sysex->length(), 1500u);
    EXPECT_EQ(long_sysex->data().size(), 1024u);
    EXPECT_NE(std::dynamic_pointer_cast<AParameterEvent>(events[10]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<AAUPresetEvent>(events[11]), nullptr);
    for (std::size_t i = 12; i < 15; ++i) {
        EXPECT_NE(std::dynamic_pointer_cast<UnknownEvent>(events[i]), nullptr) << i;
        // The bare 0xF0 makes the difference of one: index 12 is the event at beat 13, index 14
        // the one at beat 15.
        EXPECT_EQ(events[i]->position(), static_cast<double>(i + 1)) << i;
    }
    EXPECT_EQ(recorder->names(),
              (std::vector<std::string>{
                  "foundMetaChannelPrefixEvent", "foundControllerEvent", "foundPitchBendEvent", "foundUnknownEvent",
                  "foundSystemClockEvent", "foundSystemSongPositionPointerEvent", "foundSystemTimeCodeEvent",
                  "foundUnknownEvent", "foundSysExEvent", "foundSysExEvent", "foundParameterEvent",
                  "foundAUPresetEvent", "foundUnknownEvent", "foundUnknownEvent", "foundUnknownEvent"}));
    // Only the patterns received these events; parameter, preset and unknown events do not go to
    // the tree as user data does.
    EXPECT_TRUE(song->getSequenceNode()->tracks()[0]->isEmpty());
}

TEST_F(PatternReading, WithoutADelegateTheSameNodesArePlaced) {
    prepare(1);
    // Takes back the recorder prepare() attached, so its list stays empty although both events are
    // placed.
    song->setDelegate(nullptr);
    test::addMeta(file.tracks[0], 0.0, META_CHANNELPREFIX, {4});
    test::addChannelMessage(file.tracks[0], 1.0, 0xC4, 9);
    read();
    EXPECT_EQ(pattern(0, 4)->getEventCount(), 2);
    EXPECT_TRUE(recorder->found.empty());
}

TEST_F(PatternReading, TagsThatChooseNoPatternLeaveWhatFollowsOut) {
    prepare(3);
    // Channels run from 0 to 15, so 16 chooses none. The tag gets no node and no callback, and
    // neither does the controller behind it.
    test::addMeta(file.tracks[0], 0.0, META_CHANNELPREFIX, {16});
    test::addChannelMessage(file.tracks[0], 1.0, 0xB0, 1, 1);
    // A valid channel ends the refusal of the first track. The section is still 0, so this tag is
    // placed in (0, 1).
    test::addMeta(file.tracks[1], 0.0, META_CHANNELPREFIX, {1});
    // 0xFFFF is 65535, far past the three tracks. The song is not grown to reach it, and the
    // controller that follows is left out although its channel is valid.
    test::addMeta(file.tracks[1], 0.0, META_SEQUENCENUMBER, {0xFF, 0xFF});
    test::addChannelMessage(file.tracks[1], 1.0, 0xB1, 1, 1);
    // Three tracks may name sections up to 3: a taken number ends the refusal.
    test::addMeta(file.tracks[2], 0.0, META_SEQUENCENUMBER, {0, 3});
    // Channel 1 still stands from the second track, so the section tag and this controller are the
    // two events of (3, 1).
    test::addChannelMessage(file.tracks[2], 1.0, 0xB1, 2, 2);
    const Lines printed = read();
    // Three of the seven events are reported: both tags that chose something valid and named a
    // pattern, and the controller of the last track.
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"foundMetaChannelPrefixEvent",
                                                            "foundMetaSequenceNumberEvent", "foundControllerEvent"}));
    EXPECT_EQ(std::count(printed.begin(), printed.end(),
                         "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle."),
              2);
    EXPECT_TRUE(test::hasLine(printed, "Fehler: Die Sektion 65535 liegt hinter den 3 Spuren der Sequenz; was ihr "
                                       "folgt, wird übergangen."));
    // Section 3 was accepted, which gives the sections 0 to 3.
    ASSERT_EQ(song->sections().size(), 4u);
    EXPECT_EQ(pattern(0, 1)->getEventCount(), 1);  // the channel tag of the second track
    EXPECT_EQ(pattern(3, 1)->getEventCount(), 2);
}

TEST_F(PatternReading, UserEventsOnTheTempoTrackHaveNoTrackNodeAndAreLeftOut) {
    // No ordinary tracks, so whatever is found comes from the tempo track, which the walk numbers
    // -1.
    prepare(0);
    // The platform keeps them off its tempo track; a file may not. A note
    // goes to the pattern chosen, as anywhere.
    const platform::midi::MIDINoteMessage note{
        .channel = 0, .note = 60, .velocity = 100, .releaseVelocity = 0, .duration = 1.0f};
    ASSERT_EQ(faults::addEventOfAnyType(tempo(), 1.0, kMusicEventType_MIDINoteMessage, &note, sizeof note), noErr);
    const Bytes user = test::rawDataBlock({1});
    ASSERT_EQ(faults::addEventOfAnyType(tempo(), 2.0, kMusicEventType_User, user.data(), user.size()), noErr);
    const Lines printed = read();
    // Printed for the user event alone: it needs a tree track with the index of its own track, and
    // -1 has none. The note needs only a chosen pattern.
    EXPECT_EQ(std::count(printed.begin(), printed.end(),
                         "Fehler: Für das Event der Spur -1 gibt es keine Spur im Song; es wird übersprungen."),
              1);
    EXPECT_EQ(recorder->names(), std::vector<std::string>{"foundNoteEvent"});
    for (const auto& track : song->getSequenceNode()->tracks()) {
        EXPECT_TRUE(track->isEmpty());
    }
}

TEST_F(PatternReading, ABrokenRecordCostsOnlyItsOwnNode) {
    prepare(1);
    test::addMeta(file.tracks[0], 0.0, META_TEXT, {'x'});
    test::addRawData(file.tracks[0], 1.0, {0xF0, 0xF7});
    test::addChannelMessage(file.tracks[0], 2.0, 0xB0, 1, 1);
    // Set after the events are added and just before the read. The tempo track is empty, so the
    // two failures fall on the text and on the raw data, and the controller at 2.0 is read as
    // usual.
    faults::yieldAbsentDataForNextEvents(2);
    const Lines printed = read();
    // The text and the raw data are refused with messages of their own, and neither stops the
    // walk.
    EXPECT_TRUE(test::hasLine(printed, "Fehler: Es wurde ein NULL Pointer als Event übergeben!"));
    EXPECT_TRUE(test::hasLine(printed, "MIDISequence::Error: Sysex event pointer is nil."));
    EXPECT_EQ(recorder->names(), std::vector<std::string>{"foundControllerEvent"});
}

TEST_F(PatternReading, TheWalkNamesEachPlatformFailureAndAlwaysEnds) {
    prepare(1);
    const MusicTrack track = file.tracks[0];
    test::addChannelMessage(track, 0.0, 0xB0, 1, 1);
    test::addChannelMessage(track, 1.0, 0xB0, 2, 2);
    lines.take();

    song->iterateEvents(nullptr, 0);
    EXPECT_EQ(lines.take(), Lines{"Fehler: Die Spur ist undefiniert."});
    // Without an iterator there is nothing to walk: the failure is named and the call returns. The
    // same holds below when it cannot be told whether the track has events.
    faults::failNextCalls(faults::Call::NewMusicEventIterator, -50);
    song->iterateEvents(track, 0);
    EXPECT_EQ(lines.take(), (Lines{"266 Fehler: -50. ", "Es konnte kein Iterator erzeugt werden."}));
    faults::failNextCalls(faults::Call::MusicEventIteratorHasCurrentEvent, -50);
    song->iterateEvents(track, 0);
    EXPECT_EQ(lines.take(),
              (Lines{"275 Fehler: -50. ", "Es konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."}));
    EXPECT_TRUE(recorder->found.empty());

    // Only the first event's information fails. The walk names it, steps on and still finds the
    // second.
    faults::failNextCalls(faults::Call::MusicEventIteratorGetEventInfo, -10857);
    song->iterateEvents(track, 0);
    EXPECT_EQ(lines.take(), (Lines{"296 Fehler: -10857. ", "Zum Event konnten keine Informationen abgerufen werden."}));
    EXPECT_EQ(recorder->found.size(), 1u);  // the second event

    faults::failNextCalls(faults::Call::MusicEventIteratorHasNextEvent, -10857);
    song->iterateEvents(track, 0);
    Lines printed = lines.take();
    ASSERT_GE(printed.size(), 2u);
    // Compares only the first two lines, because a status report follows them.
    EXPECT_EQ(Lines(printed.begin(), printed.begin() + 2),
              (Lines{"1150 Warnung: -10857. ", "Das Folge Event konnte nicht ermittelt werden."}));
    EXPECT_TRUE(test::hasLine(printed, "Fehler: -10857"));  // the status report

    // A step that keeps failing ends the walk at once.
    recorder->found.clear();
    // Far more failures than the track has events. A walk that tried the step again would go round
    // many times and report the first event repeatedly; one found event shows that it stopped.
    faults::failNextCalls(faults::Call::MusicEventIteratorNextEvent, -10857, 1000);
    song->iterateEvents(track, 0);
    printed = lines.take();
    EXPECT_EQ(Lines(printed.begin(), printed.begin() + 2),
              (Lines{"1157 Warnung: -10857. ", "Das Folge Event konnte nicht abgerufen werden (Ende der Spur?)."}));
    EXPECT_EQ(recorder->found.size(), 1u);
    // Every iterator made in the walks above has been disposed of, those that ended on a failure
    // included.
    EXPECT_EQ(faults::liveIteratorCount(), 0);
    // Most of the 1000 failures are still waiting and would otherwise hit the tests that run after
    // this one.
    faults::clearFaults();
}

// Remembers the index of every track it walks.
class WalkRecordingSong : public MIDIPatternSequence {
public:
    using MIDIPatternSequence::MIDIPatternSequence;
    // Holds -1 for the tempo track and the index for the others, in the order they were walked.
    std::vector<std::int64_t> walked;
    void iterateEvents(const MusicTrack& track, std::int64_t index) override {
        // Noted before the walk itself, so that a track counts as visited even if its walk fails.
        walked.push_back(index);
        MIDIPatternSequence::iterateEvents(track, index);
    }
};

TEST_F(PatternReading, TheReadWalksTheTempoTrackThenEveryTrackBetweenItsBanners) {
    const auto walking = MIDISequence::make<WalkRecordingSong>();
    const auto three = test::newSequence(3);
    walking->setMusicSequence(three.sequence);
    // Forgets what attaching the sequence may have walked, so that the list shows the next read
    // only.
    walking->walked.clear();
    lines.take();
    walking->musicSequenceToSequenceNode();
    EXPECT_EQ(walking->walked, (std::vector<std::int64_t>{-1, 0, 1, 2}));
    // The whole output of a read that finds no events: the two banners and nothing between them.
    EXPECT_EQ(lines.take(), (Lines{"", "Diagnose:", kStart, "", "Diagnose:", kStop, ""}));

    // The limit counts ordinary tracks only: with 2, the tempo track and the tracks 0 and 1 are
    // walked, and track 2 is left out with a warning.
    walking->setMaxTracks(2);
    walking->walked.clear();
    walking->musicSequenceToSequenceNode();
    EXPECT_EQ(walking->walked, (std::vector<std::int64_t>{-1, 0, 1}));
    EXPECT_TRUE(
        test::hasLine(lines.take(), "Warnung: Die Anzahl der Spuren in der Sequenz ist größer als das Maximum: 2."));

    walking->setMaxTracks(10000);
    walking->walked.clear();
    faults::failNextCalls(faults::Call::MusicSequenceGetTempoTrack, -10858);
    walking->musicSequenceToSequenceNode();
    faults::failNextCalls(faults::Call::MusicSequenceGetIndTrack, -10859);
    walking->musicSequenceToSequenceNode();
    faults::failNextCalls(faults::Call::MusicSequenceGetTrackCount, -50);
    walking->musicSequenceToSequenceNode();
    // Three reads in one list. Without the tempo track, the tracks 0, 1 and 2 are still walked.
    // When track 0 cannot be fetched, the read does not go on to 1 and 2, so only -1 is added.
    // When the count fails, again only -1 is added.
    EXPECT_EQ(walking->walked, (std::vector<std::int64_t>{0, 1, 2, -1, -1}));
    const Lines printed = lines.take();
    EXPECT_TRUE(test::hasLine(printed, "188 Fehler: -10858. "));
    EXPECT_TRUE(test::hasLine(printed, "Die Tempo Spur konnte nicht ermittelt werden."));
    EXPECT_TRUE(test::hasLine(printed, "225 Fehler: -10859. "));
    EXPECT_TRUE(test::hasLine(printed, "Für den Index konnte keine Spur ermittelt werden."));
    EXPECT_TRUE(test::hasLine(printed, "206 Fehler: -50. "));
    EXPECT_TRUE(test::hasLine(printed, "Die Anzahl der Spuren konnte nicht ermittelt werden."));

    // Values set by hand, to show that a read without a sequence changes neither.
    walking->setCurrentPatternIndex(4);
    walking->setSequenceLength(3.0);
    walking->setMusicSequence(nullptr);
    lines.take();
    walking->musicSequenceToSequenceNode();
    // The only line: the sequence is checked before the first banner is printed, and before the
    // index and the length are touched.
    EXPECT_EQ(lines.take(), Lines{"Fehler: Die Sequenz ist undefiniert."});
    EXPECT_EQ(walking->currentPatternIndex(), 4);
    EXPECT_EQ(walking->getLength(), 3.0);
}

}  // namespace
}  // namespace zov
