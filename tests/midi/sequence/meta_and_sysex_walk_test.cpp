// Meta and system-exclusive events met by the walk, and the payload copy.
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"

#include <cstring>
#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Bytes;
using test::Lines;

// These tests put meta, system-exclusive and user events on the tracks of a music sequence, walk
// them and check the class, the place and the bytes of the nodes that result. Most walk a single
// track with iterateEvents, whose second argument is the index of the track node for the events
// that stay with their track; other kinds go to track node 0. A node keeps at most 1024 bytes of
// payload but remembers the declared length, so the two can differ. The last test calls the
// copying methods directly, without the fixture.
struct MetaWalk : test::SequenceFixture {
    MetaWalk() {
        sequence->create(16);
        sequence->setDelegate(recorder);
    }
};

TEST_F(MetaWalk, EveryMetaTypeBecomesItsNodeOnItsTrackNode) {
    // The last column says where the node goes. The names of track, instrument, program and
    // device, the channel prefix and the end of track stay with the walked track; the other types
    // go to track node 0.
    const struct {
        std::uint8_t type;
        const char* callback;
        bool onWalkedTrack;
    } cases[] = {
        {META_SEQUENCENUMBER, "foundMetaSequenceNumberEvent", false},
        {META_TEXT, "foundMetaTextEvent", false},
        {META_COPYRIGHT, "foundMetaCopyrightEvent", false},
        {META_TRACKNAME, "foundMetaTrackNameEvent", true},
        {META_INSTRUMENTNAME, "foundMetaInstrumentNameEvent", true},
        {META_LYRICS, "foundMetaLyricsEvent", false},
        {META_MARKER, "foundMetaMarkerEvent", false},
        {META_CUEPOINT, "foundMetaCuePointEvent", false},
        {META_PROGRAMNAME, "foundMetaProgramNameEvent", true},
        {META_DEVICENAME, "foundMetaDeviceNameEvent", true},
        {META_CHANNELPREFIX, "foundMetaChannelPrefixEvent", true},
        {META_MIDIPORT, "foundMetaMidiPortEvent", false},
        {META_EOT, "foundMetaEndOfTrackEvent", true},
        {META_SETTEMPO, "foundMetaSetTempoEvent", false},
        {META_SMTPOFFSET, "foundMetaSMTPOffsetEvent", false},
        {META_TIMESIGNATURE, "foundMetaTimeSignatureEvent", false},
        {META_KEYSIGNATURE, "foundMetaKeySignatureEvent", false},
        {META_SPECIFIC, "foundMetaSequencerSpecificEvent", false},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.callback);
        // The tree, the recorder and the music track are all emptied in each round. An event left
        // on the track would be walked again with the next one, and the exact counts of one below
        // would fail.
        sequence->getSequenceNode()->clear();
        recorder->found.clear();
        sequence->clear(track(5));
        // The same four bytes serve every type, also those whose standard payload has another
        // length, such as the end of track with none.
        const Bytes payload{0x42, 0x61, 0x73, 0x73};
        test::addMeta(track(5), 1.5, one.type, payload);
        // Index 5 keeps the two destinations apart; on track 0 they would be the same node.
        sequence->iterateEvents(track(5), 5);
        ASSERT_EQ(recorder->names(), std::vector<std::string>{one.callback});
        // The common base class is enough here, as the name of the callback already tells which
        // kind was found.
        const auto node = std::dynamic_pointer_cast<MetaEvent>(recorder->found[0].node);
        ASSERT_NE(node, nullptr);
        const std::uint16_t trackNode = one.onWalkedTrack ? 5 : 0;
        ASSERT_EQ(nodesOf(trackNode).size(), 1u);
        EXPECT_EQ(nodesOf(trackNode).front(), node);
        EXPECT_EQ(node->type(), one.type);
        EXPECT_EQ(node->position(), 1.5);
        EXPECT_EQ(node->length(), 4u);
        EXPECT_EQ(node->data(), payload);  // kept as it came, whatever the type expects
        EXPECT_EQ(node->channel(), 0);
    }
    // A payload that does not fit its type is taken without a warning.
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(MetaWalk, AnUnknownMetaTypeIsKeptAsUnknownWithAWarning) {
    // 0x60 is none of the types with a node class of their own. The walk is on track 2, but the
    // unknown node is found on track node 0.
    test::addMeta(track(2), 0.0, 0x60, {1, 2, 3});
    sequence->iterateEvents(track(2), 2);
    ASSERT_EQ(recorder->names(), std::vector<std::string>{"foundMetaUnknownEvent"});
    const auto node = std::dynamic_pointer_cast<MetaUnknownEvent>(nodesOf(0).at(0));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type(), META_UNKNOWN);
    EXPECT_EQ(node->length(), 3u);
    EXPECT_EQ(node->data(), (Bytes{1, 2, 3}));
    EXPECT_LINES({"MIDISequence::Warnung: Unbekanntes Meta Event erhalten."});
}

TEST_F(MetaWalk, PayloadsKeepTheirBytesTheirLengthAndAtMost1024OfThem) {
    test::addMeta(track(0), 0.0, META_TIMESIGNATURE, {4, 2, 0x18, 8});
    // The three bytes are 0x07A120, or 500000 microseconds for a quarter note, which is 120 beats
    // a minute.
    test::addMeta(track(0), 0.0, META_SETTEMPO, {0x07, 0xA1, 0x20});
    test::addMeta(track(0), 0.0, META_EOT, {});
    test::addMeta(track(0), 0.0, META_SPECIFIC, test::countingBytes(2000));
    sequence->iterateEvents(track(0), 0);
    // All four events stand at beat 0.0, so the indexes below rely on events of equal time keeping
    // the order in which they were added.
    ASSERT_EQ(nodesOf(0).size(), 4u);
    const auto signature = std::dynamic_pointer_cast<MetaTimeSignatureEvent>(nodesOf(0)[0]);
    EXPECT_EQ(signature->data(), (Bytes{4, 2, 0x18, 8}));
    const auto tempo = std::dynamic_pointer_cast<MetaSetTempoEvent>(nodesOf(0)[1]);
    EXPECT_EQ(tempo->data(), (Bytes{0x07, 0xA1, 0x20}));
    EXPECT_EQ(sequence->currentTempo(), 120.0);
    const auto end = std::dynamic_pointer_cast<MetaEndOfTrackEvent>(nodesOf(0)[2]);
    EXPECT_EQ(end->length(), 0u);
    EXPECT_TRUE(end->data().empty());
    const auto specific = std::dynamic_pointer_cast<MetaSequencerSpecificEvent>(nodesOf(0)[3]);
    // The declared length stays at 2000 although the node holds 1024 bytes, so length() must not
    // be used as a bound for reading data().
    EXPECT_EQ(specific->length(), 2000u);
    EXPECT_EQ(specific->data(), test::countingBytes(1024));
}

TEST_F(MetaWalk, ATrackNameOfTheTempoTrackGoesToTrackNodeZero) {
    test::addMeta(tempoTrack(), 0.0, META_TRACKNAME, {'C', 'o', 'n'});
    // The tempo track is walked with index -1. A track name normally follows the walked index, so
    // this one has to be brought to 0, and that happens without the warning given for an index
    // that is too high.
    sequence->iterateEvents(tempoTrack(), -1);
    ASSERT_EQ(nodesOf(0).size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<MetaTrackNameEvent>(nodesOf(0)[0]));
    EXPECT_TRUE(lines.take().empty());
}

TEST_F(MetaWalk, AWalkedIndexBeyondTheTreeLandsOnItsLastTrackNode) {
    // A channel prefix is used because it stays with the walked track; a text would go to track
    // node 0 and never meet the limit. Its payload 9 has no say in where it lands: index 20
    // becomes 15, the last of sixteen.
    test::addMeta(track(0), 0.0, META_CHANNELPREFIX, {9});
    sequence->iterateEvents(track(0), 20);
    EXPECT_EQ(nodesOf(15).size(), 1u);
    EXPECT_LINES({"Warnung: Der Spur Index wurde auf das Maximum (16) gesetzt. "});
}

TEST_F(MetaWalk, SystemExclusiveGoesToTrackNodeZeroUnchanged) {
    const Bytes message{0xF0, 0x43, 0x10, 0x4C, 0xF7};
    test::addRawData(track(3), 2.5, message);
    // A message without bytes still gives a node and a callback, with length 0 and no data.
    test::addRawData(track(3), 3.0, {});
    test::addRawData(track(3), 4.0, test::countingBytes(1500));
    // These bytes have neither F0 nor F7 around them, and the walk adds neither.
    test::addRawData(track(3), 5.0, {0x43, 0x10});
    sequence->iterateEvents(track(3), 3);
    EXPECT_EQ(recorder->names(), std::vector<std::string>(4, "foundSysExEvent"));
    const auto& events = nodesOf(0);
    ASSERT_EQ(events.size(), 4u);
    const auto first = std::dynamic_pointer_cast<SystemExclusiveEvent>(events[0]);
    EXPECT_EQ(first->position(), 2.5);
    EXPECT_EQ(first->length(), 5u);
    EXPECT_EQ(first->data(), message);
    EXPECT_EQ(first->channel(), 0);
    const auto empty = std::dynamic_pointer_cast<SystemExclusiveEvent>(events[1]);
    EXPECT_EQ(empty->length(), 0u);
    EXPECT_TRUE(empty->data().empty());
    const auto large = std::dynamic_pointer_cast<SystemExclusiveEvent>(events[2]);
    EXPECT_EQ(large->length(), 1500u);
    EXPECT_EQ(large->data(), test::countingBytes(1024));
    const auto bare = std::dynamic_pointer_cast<SystemExclusiveEvent>(events[3]);
    EXPECT_EQ(bare->data(), (Bytes{0x43, 0x10}));
    // Only the message of 1500 bytes is cut. The line does not speak of a kept end F7, as the one
    // for a message that closes with F7 does.
    EXPECT_LINES({"MIDISequence::Warnung: Die Daten eines SYSEX Events (1500 Bytes) wurden auf 1024 Bytes gekürzt."});
}

// A payload longer than a node keeps is cut with a line, on the way into the
// tree and on the way out of a meta node; a system-exclusive message cut so
// still ends as it ended, with F7, and is saved so, the same every time.
TEST_F(MetaWalk, APayloadCutIsSaidAndACutSystemExclusiveMessageStillEnds) {
    // The counting bytes give just the size, as they are overwritten at once. With 0x11
    // throughout, an F7 in the copy can only come from the end of the message.
    Bytes message = test::countingBytes(2032);
    std::fill(message.begin(), message.end(), 0x11);
    message.front() = 0xF0;
    message.back() = 0xF7;
    test::addRawData(track(0), 0.0, message);
    test::addMeta(track(0), 1.0, META_TEXT, Bytes(2000, 'a'));
    sequence->musicSequenceToSequenceNode();
    EXPECT_LINES({"MIDISequence::Warnung: Die Daten eines SYSEX Events (2032 Bytes) wurden auf 1024 Bytes gekürzt, "
                  "das letzte ist sein Ende F7.",
                  "MIDISequence::Warnung: Die Daten eines META Events vom Typ 1 (2000 Bytes) wurden auf 1024 Bytes "
                  "gekürzt."});
    const auto sysex = std::dynamic_pointer_cast<SystemExclusiveEvent>(nodesOf(0).at(0));
    ASSERT_NE(sysex, nullptr);
    EXPECT_EQ(sysex->length(), 2032u);
    // Byte 1023, the last one kept, is the end F7, so 1023 bytes of the original beginning remain
    // and byte 1022 is still 0x11.
    ASSERT_EQ(sysex->data().size(), 1024u);
    EXPECT_EQ(sysex->data().front(), 0xF0);
    EXPECT_EQ(sysex->data()[1022], 0x11);
    EXPECT_EQ(sysex->data().back(), 0xF7);

    // Written back, the message is the 1024 bytes kept; read again it is
    // whole, and nothing more is cut.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        sequence->sequenceNodeToMusicSequence();
        const auto written = test::eventsOf(track(0));
        ASSERT_EQ(written.size(), 2u);
        // The pointer still holds the node of the first import, though each round puts new nodes
        // into the tree. Both rounds are thus compared with the same bytes, and a message that
        // changed a little on each trip would be noticed.
        EXPECT_EQ(written[0].rawPayload(), sysex->data());
        sequence->musicSequenceToSequenceNode();
        // Drops the lines of this round, so that the check after the loop sees only what writing
        // the long text prints.
        lines.take();
    }
    // A node built by hand can hold more than 1024 bytes, since the limit was applied by the walk
    // and not by the node. The cut then happens on writing, with a line of its own.
    const auto text = std::make_shared<MetaTextEvent>(2.0, std::string(1500, 'b'));
    sequence->getSequenceNode()->tracks()[0]->addEvent(text);
    sequence->createMetaTextMessage(text);
    EXPECT_LINES({"MIDISequence::Warnung: Die Daten eines META Events vom Typ 1 (1500 Bytes) werden mit 1024 Bytes "
                  "geschrieben."});
}

TEST_F(MetaWalk, ARecordDeclaringMoreThanItHoldsGivesWhatItHoldsAndItsDeclaredLength) {
    // Records cut short after their length field, as only a platform fault
    // would hand them out: the copy must not read past them.
    const auto cutShort = [](std::size_t header, std::size_t lengthAt, std::uint32_t declared, const Bytes& held) {
        Bytes record(header, 0);
        // Writes the declared length into the record at its offset, in the byte order of the
        // machine. Only the few held bytes follow, so for a declared 1500 with 3 held the record
        // of a meta event is 8 + 3 = 11 bytes long.
        std::memcpy(record.data() + lengthAt, &declared, sizeof declared);
        record.insert(record.end(), held.begin(), held.end());
        return record;
    };
    const Bytes held{0x41, 0x42, 0x43};
    const struct {
        MusicEventType type;
        Bytes record;
    } cases[] = {
        {kMusicEventType_Meta, cutShort(8, 4, 1500, held)},
        {kMusicEventType_MIDIRawData, cutShort(4, 0, 200, held)},
        {kMusicEventType_User, cutShort(4, 0, 2000, held)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        sequence->getSequenceNode()->clear();
        sequence->clear(track(6));
        // A copy, because the table is const and its record is read again below for the declared
        // length.
        Bytes record = c.record;
        // In a meta record the first byte is the type. In the other two it belongs to the length
        // and has to stay as it is.
        record[0] = c.type == kMusicEventType_Meta ? META_TEXT : record[0];
        // The real size of the record is passed along with it, which is what lets the walk tell
        // how many bytes are there despite the length declared.
        ASSERT_EQ(faults::addEventOfAnyType(track(6), 1.0, c.type, record.data(), record.size()), noErr);
        sequence->iterateEvents(track(6), 6);
        ASSERT_EQ(nodesOf(0).size(), 1u);  // a text, system exclusive and user data all go there
        // Meta and system-exclusive nodes are user events too, so one cast serves the three kinds.
        const auto node = std::dynamic_pointer_cast<UserEvent>(nodesOf(0)[0]);
        ASSERT_NE(node, nullptr);
        std::uint32_t declared = 0;
        std::memcpy(&declared, c.record.data() + (c.type == kMusicEventType_Meta ? 4 : 0), sizeof declared);
        // The node repeats the declared 1500, 200 or 2000, while its data are the 3 bytes the
        // record really held.
        EXPECT_EQ(node->length(), declared);
        EXPECT_EQ(node->data(), held);
    }
    lines.take();
}

TEST(PayloadCopy, AppendsAtMost1024BytesAndLeavesTheLengthAlone) {
    // No music sequence or tree is set up: copying a payload needs only the record and the node it
    // is given.
    const auto sequence = MIDISequence::make();
    MIDIRawDataEx sysex;
    sysex.setPayload(Bytes{0xF0, 0x43, 0x10, 0x4C, 0xF7});
    SystemExclusiveEvent node;
    // Earlier contents show that the copy appends and does not replace. A caller that fills the
    // same node twice gets both payloads in a row.
    node.data() = {9};
    // The length stays at 77 after five bytes were added, so setting it is up to the caller.
    node.setLength(77);
    sequence->fillSysExData(sysex, node);
    EXPECT_EQ(node.data(), (Bytes{9, 0xF0, 0x43, 0x10, 0x4C, 0xF7}));
    EXPECT_EQ(node.length(), 77u);

    MIDIMetaEventEx meta;
    meta.setPayload(test::countingBytes(1024));
    // The record now declares more than the 1024 bytes given to it. The copy has to end at 1024
    // and not follow this number.
    meta.dataLength = 2000;
    MetaEvent metaNode;
    sequence->fillMetaData(meta, metaNode);
    EXPECT_EQ(metaNode.data(), test::countingBytes(1024));

    MusicEventUserDataEx user;
    UserEvent userNode;
    userNode.data() = {1, 2};
    // The record was given no payload, so nothing is appended and the two bytes already in the
    // node remain.
    sequence->fillUserData(user, userNode);
    EXPECT_EQ(userNode.data(), (Bytes{1, 2}));
}

}  // namespace
}  // namespace zov
