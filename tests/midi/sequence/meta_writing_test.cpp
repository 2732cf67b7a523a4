// The meta writers: the generic one, the texts and the data-bearing kinds.
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Bytes;
using test::concat;
using test::Lines;
using test::statusReport;

// Four tracks, so a channel from 0 to 3 finds a track and a higher one does not. The recorder, as
// delegate, collects the callbacks.
struct MetaWriting : test::SequenceFixture {
    MetaWriting() {
        sequence->create(4);
        sequence->setDelegate(recorder);
    }

    // The one event of music track `index`: its meta type and payload.
    std::pair<int, Bytes> metaOf(std::uint32_t index) {
        const auto events = test::eventsOf(track(index));
        // EXPECT and not ASSERT, since a fatal gtest assertion needs a void function; the check
        // for empty below then keeps events[0] from being read out of range.
        EXPECT_EQ(events.size(), 1u);
        if (events.empty()) {
            return {};
        }
        EXPECT_EQ(events[0].type, kMusicEventType_Meta);
        return {events[0].record[0], events[0].metaPayload()};
    }
};

TEST_F(MetaWriting, DataKindsWriteTheirBytesAsGiven) {
    const struct {
        const char* name;
        std::function<void()> write;
        int type;
        Bytes payload;
    } cases[] = {
        // High byte first, as a MIDI file holds it.
        {"sequence number", [&] { sequence->createMetaSequenceNumberEvent(0.0, 0x0102); }, 0x00, {0x01, 0x02}},
        {"set tempo", [&] { sequence->createMetaSetTempoEvent(0.0, 0x07, 0xA1, 0x20); }, 0x51, {0x07, 0xA1, 0x20}},
        {"time signature", [&] { sequence->createMetaTimeSignatureEvent(0.0, 6, 3, 24, 8); }, 0x58, {6, 3, 24, 8}},
        {"odd time signature", [&] { sequence->createMetaTimeSignatureEvent(0.0, 6, 8, 24, 8); }, 0x58, {6, 8, 24, 8}},
        {"key signature", [&] { sequence->createMetaKeySignatureEvent(0.0, 0xFD, 1); }, 0x59, {0xFD, 0x01}},
        {"SMPTE offset", [&] { sequence->createMetaSMTPOffsetEvent(0.0, 1, 2, 3, 4, 5); }, 0x54, {1, 2, 3, 4, 5}},
        {"channel prefix", [&] { sequence->createMetaChannelPrefixEvent(0.0, 20); }, 0x20, {20}},
        {"port", [&] { sequence->createMetaMidiPortEvent(0.0, 2); }, 0x21, {2}},
        {"end of track", [&] { sequence->createMetaEndOfTrackEvent(0.0); }, 0x2F, {}},
        {"sequencer specific",
         [&] {
             // The length argument says 10 but the data holds 3 bytes. The checks below expect
             // length() to be 3, so this writer goes by the size of the data.
             sequence->createMetaSequencerSpecificEvent(0.0, 10, {1, 2, 3});
         },
         0x7F,
         {1, 2, 3}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        // Tree, recorder and platform track are emptied one by one, because each row expects to
        // find exactly one node, one event and one callback.
        sequence->getSequenceNode()->clear();
        recorder->found.clear();
        ASSERT_EQ(MusicTrackClear(track(0), 0.0, kMusicTimeStamp_EndOfTrack), noErr);
        one.write();
        EXPECT_EQ(metaOf(0), std::make_pair(one.type, one.payload));
        ASSERT_EQ(nodesOf(0).size(), 1u);
        const auto node = std::dynamic_pointer_cast<MetaEvent>(nodesOf(0)[0]);
        EXPECT_EQ(node->data(), one.payload);
        EXPECT_EQ(node->length(), one.payload.size());
        lines.take();
        ASSERT_EQ(recorder->found.size(), 1u);
        // Comparing shared pointers shows that the delegate gets the very node that sits in the
        // tree, not a copy.
        EXPECT_EQ(recorder->found[0].node, node);
    }
}

// Lengths count bytes, not characters: ü becomes C3 BC and ß becomes C3 9F, so the five characters
// of the first text make seven bytes.
TEST_F(MetaWriting, TextsAreWrittenAsTheirUtf8Bytes) {
    sequence->createMetaTextEvent(0.0, "Grüße");
    EXPECT_EQ(metaOf(0), std::make_pair(0x01, Bytes{'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e'}));
    EXPECT_EQ(std::dynamic_pointer_cast<MetaTextEvent>(nodesOf(0)[0])->length(), 7u);

    sequence->clear();
    // An empty text is still written, as an event without payload.
    sequence->createMetaLyricsEvent(0.0, "");
    EXPECT_EQ(metaOf(0), std::make_pair(0x05, Bytes{}));
    lines.take();
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"foundMetaTextEvent", "foundMetaLyricsEvent"}));
}

TEST_F(MetaWriting, ATrackCarriesTheFirst1024BytesEvenMidCharacter) {
    // 1023 bytes and the two of ü make 1025, and 475 more fill up to 1500. The cut at 1024 falls
    // between C3 and BC, so the track's payload ends in a lone C3 while the node keeps the whole
    // text.
    std::string text(1023, 'a');
    text += "\u00FC";  // its second byte would be the 1025th
    text += std::string(1500 - text.size(), 'b');
    sequence->createMetaCopyrightEvent(0.0, text);
    const auto node = std::dynamic_pointer_cast<MetaCopyrightEvent>(nodesOf(0)[0]);
    EXPECT_EQ(node->data().size(), 1500u);
    EXPECT_EQ(node->length(), 1500u);
    const auto [type, payload] = metaOf(0);
    ASSERT_EQ(payload.size(), 1024u);
    EXPECT_EQ(payload.back(), 0xC3);

    sequence->clear();
    sequence->createMetaSequencerSpecificEvent(0.0, 1, test::countingBytes(2000));
    EXPECT_EQ(std::dynamic_pointer_cast<MetaEvent>(nodesOf(0)[1])->length(), 2000u);
    EXPECT_EQ(metaOf(0).second, test::countingBytes(1024));
}

// The marker and end-of-track writers leave the length at 0.0, whatever their time; the generic
// writer, at the same 100.0 as the marker, raises it.
TEST_F(MetaWriting, MetaWritersLeaveTheSongLengthAlone) {
    sequence->createMetaMarkerEvent(100.0, "far");
    sequence->createMetaEndOfTrackEvent(16.0);
    EXPECT_EQ(sequence->getLength(), 0.0);
    sequence->createMetaEvent(100.0, 4, {0xFD, 0x06, 0x00, 'x'}, META_MARKER);
    EXPECT_EQ(sequence->getLength(), 100.0);
}

TEST_F(MetaWriting, AMetaNodeGoesToTheTrackOfItsChannel) {
    const auto prefix = std::make_shared<MetaChannelPrefixEvent>(0.0, 9);
    prefix->setChannel(3);
    sequence->createMetaChannelPrefixMessage(prefix);
    EXPECT_EQ(metaOf(3), std::make_pair(0x20, Bytes{9}));
    const auto name = std::make_shared<MetaTrackNameEvent>(0.0, "Two");
    name->setChannel(2);
    sequence->createMetaTrackNameMessage(name);
    EXPECT_EQ(metaOf(2).first, 0x03);
    EXPECT_TRUE(test::eventsOf(track(0)).empty());
    EXPECT_TRUE(lines.take().empty());

    // Channel 7 is past track 3, the last of the four, so the writer reports a missing track.
    prefix->setChannel(7);
    sequence->createMetaChannelPrefixMessage(prefix);
    EXPECT_EQ(lines.take(), test::missingTrack("MIDISequence::Fehler: Die Spur ist undefiniert."));
}

TEST_F(MetaWriting, TheGenericWriterLeavesTheHeaderOutOfTheTrack) {
    // The length of 4 counts the three header bytes 255, 6 and 1, so one byte, 65, is left as
    // payload. The node keeps all four bytes and the length as passed.
    sequence->createMetaEvent(2.0, 4, {255, 6, 1, 65}, META_MARKER);
    EXPECT_EQ(metaOf(0), std::make_pair(0x06, Bytes{65}));
    const auto node = std::dynamic_pointer_cast<MetaEvent>(nodesOf(0).at(0));
    ASSERT_TRUE(node);
    const auto& event = *node;
    // typeid of a reference to a polymorphic object gives its dynamic type: a plain MetaEvent,
    // although the type passed is META_MARKER.
    EXPECT_EQ(typeid(event), typeid(MetaEvent));
    EXPECT_EQ(node->data(), (Bytes{255, 6, 1, 65}));
    EXPECT_EQ(node->length(), 4u);
    EXPECT_EQ(node->type(), META_MARKER);
    // Its line is printed before the callback runs.
    EXPECT_LINES({"META: length: 4, data : [255, 6, 1, 65]"});
    EXPECT_EQ(recorder->names(), std::vector<std::string>{"foundMetaEvent"});
}

TEST_F(MetaWriting, TheGenericWriterWithoutAPayloadWritesNothing) {
    // A length of 3 has room for the header alone; the call ends before it prints a line or adds a
    // node.
    sequence->createMetaEvent(0.0, 3, {1, 2, 3}, META_TEXT);
    EXPECT_TRUE(lines.take().empty());
    EXPECT_TRUE(nodesOf(0).empty());

    // With length 10 the call goes on: the empty data is printed and a node is added, and only the
    // write to the track gives way to a warning.
    sequence->createMetaEvent(0.0, 10, {}, META_TEXT);
    EXPECT_LINES({"META: length: 10, data : []",
                  "MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt."});
    ASSERT_EQ(nodesOf(0).size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaEvent>(nodesOf(0)[0])->length(), 10u);

    // Data shorter than the length: the payload is what the data holds past
    // the header, and nothing when it holds no more.
    sequence->createMetaEvent(1.0, 10, {0xFD, 1, 0}, META_TEXT);
    EXPECT_LINES({"META: length: 10, data : [253, 1, 0]",
                  "MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt."});
    sequence->createMetaEvent(2.0, 10, {0xFD, 1, 0, 'h', 'i'}, META_TEXT);
    lines.take();
    // metaOf() expects a single event, so this also shows that the two calls before wrote nothing
    // to the track.
    EXPECT_EQ(metaOf(0), std::make_pair(0x01, Bytes{'h', 'i'}));
    EXPECT_EQ(sequence->getLength(), 2.0);
}

TEST_F(MetaWriting, TheGenericWriterAlwaysWritesTrackZeroAndNeedsIt) {
    sequence->createMetaEvent(0.0, 5, {0xFD, 3, 0, 'a', 'b'}, META_TRACKNAME);
    EXPECT_EQ(metaOf(0).first, 0x03);
    sequence->create(1);
    // The only track goes, so track zero cannot be found. The call then ends early: no META line
    // is printed and no node is added.
    sequence->deleteTrack(track(0));
    lines.take();
    sequence->createMetaEvent(0.0, 5, {0xFD, 3, 0, 'a', 'b'}, META_TRACKNAME);
    EXPECT_EQ(lines.take(), test::missingTrack("Fehler: Die Spur ist undefiniert."));
    EXPECT_TRUE(nodesOf(0).empty());
}

TEST_F(MetaWriting, UserAndExtraEventsOnlyGrowTheSong) {
    for (const auto& write : {std::function<void(double)>([&](double at) { sequence->createUserEvent(at); }),
                              std::function<void(double)>([&](double at) { sequence->createExtraEvent(at); })}) {
        sequence->setSequenceLength(4.0);
        write(12.0);
        EXPECT_EQ(sequence->getLength(), 12.0);
        sequence->setSequenceLength(20.0);
        write(12.0);
        EXPECT_EQ(sequence->getLength(), 20.0);
        EXPECT_TRUE(test::eventsOf(track(0)).empty());
        EXPECT_TRUE(nodesOf(0).empty());
    }
    EXPECT_TRUE(lines.take().empty());
    // A music sequence without tracks: both calls report a missing track and, though 30.0 lies
    // past 20.0, leave the length alone.
    sequence->setMusicSequence(test::newSequence(0).sequence);
    sequence->createUserEvent(30.0);
    sequence->createExtraEvent(30.0);
    EXPECT_EQ(sequence->getLength(), 20.0);
    const Lines missing = test::missingTrack("MIDISequence::Fehler: Die Spur ist undefiniert.");
    EXPECT_EQ(lines.take(), concat(missing, missing));
}

}  // namespace
}  // namespace zov
