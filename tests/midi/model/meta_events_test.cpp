/*
 * Checks the meta event nodes: their type bytes, how typed setters turn a value into payload
 * bytes, how getters read it back, and what is dumped. A node keeps its length and its payload as
 * separate fields. The typed setters update both, but writing through data() or setLength()
 * changes just one. Getters work from the payload, and the numeric ones log a line and return 0
 * when it is too short.
 */
#include "midi/model/meta_events.h"

#include "tests/midi/model/node_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace zov;
using zov::test::Lines;
using zov::test::PrintedLines;
using Bytes = std::vector<std::uint8_t>;

// The tests compare printed lines exactly, so these two texts must match the logged ones character
// for character.
const std::string kSequenceNumberError = "Fehler: Das Sequenznummer Event ist nicht initialisiert.";
const std::string kPrefixError = "Fehler: Das Prefix Event ist nicht initialisiert.";

// The user node's dump of a meta node with that length and no payload.
Lines emptyMetaLines(std::uint32_t length) {
    // The length is a parameter because a new node can announce bytes it does not hold yet: a
    // channel prefix dumps length 1 beside an empty data list.
    return test::concat(test::freshBaseLines(), {"\t\tlength: " + std::to_string(length) + ".", "\t\tdata: [].",
                                                 "\t\thexadecimal: .", "\t\tverbose: ."});
}

TEST(MetaEventTest, APlainMetaNodeIsSequencerSpecific) {
    const MetaEvent meta;
    EXPECT_EQ(meta.type(), 0x7F);
    EXPECT_EQ(meta.statusMask(), 0);
    EXPECT_EQ(meta.length(), 0u);
    EXPECT_TRUE(meta.data().empty());
}

TEST(MetaEventTest, EachKindStartsWithItsTypeAndNominalLength) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<MetaEvent>()> make;
        int type;
        std::uint32_t length;
    };
    // Sequence number, channel prefix and port start with the length of their fixed payload, the
    // other kinds with 0. The payload is empty in each case, so length() alone does not tell
    // whether data is present.
    const Case cases[] = {
        {"sequence number", [] { return std::make_shared<MetaSequenceNumberEvent>(); }, 0x00, 2},
        {"text", [] { return std::make_shared<MetaTextEvent>(); }, 0x01, 0},
        {"copyright", [] { return std::make_shared<MetaCopyrightEvent>(); }, 0x02, 0},
        {"track name", [] { return std::make_shared<MetaTrackNameEvent>(); }, 0x03, 0},
        {"instrument", [] { return std::make_shared<MetaInstrumentNameEvent>(); }, 0x04, 0},
        {"lyrics", [] { return std::make_shared<MetaLyricsEvent>(); }, 0x05, 0},
        {"marker", [] { return std::make_shared<MetaMarkerEvent>(); }, 0x06, 0},
        {"cue point", [] { return std::make_shared<MetaCuePointEvent>(); }, 0x07, 0},
        {"program name", [] { return std::make_shared<MetaProgramNameEvent>(); }, 0x08, 0},
        {"device name", [] { return std::make_shared<MetaDeviceNameEvent>(); }, 0x09, 0},
        {"channel prefix", [] { return std::make_shared<MetaChannelPrefixEvent>(); }, 0x20, 1},
        {"port", [] { return std::make_shared<MetaMidiPortEvent>(); }, 0x21, 1},
        {"end of track", [] { return std::make_shared<MetaEndOfTrackEvent>(); }, 0x2F, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = c.make();
        EXPECT_EQ(node->type(), c.type);
        EXPECT_EQ(node->length(), c.length);
        EXPECT_TRUE(node->data().empty());
        EXPECT_EQ(node->statusMask(), 0);
    }
}

TEST(MetaSequenceNumberEventTest, TheNumberIsStoredHighByteFirst) {
    MetaSequenceNumberEvent node;
    node.setSequenceNumber(258);
    // 258 is 0x0102, so the high byte 0x01 comes first.
    EXPECT_EQ(node.data(), (Bytes{0x01, 0x02}));
    EXPECT_EQ(node.length(), 2u);
    EXPECT_EQ(node.getSequenceNumber(), 258);
    node.setSequenceNumber(7);
    // Small numbers keep their leading zero byte, and the new bytes replace the old ones instead
    // of following them.
    EXPECT_EQ(node.data(), (Bytes{0x00, 0x07}));

    const MetaSequenceNumberEvent tagged(0.0, 3);
    EXPECT_EQ(tagged.position(), 0.0);
    EXPECT_EQ(tagged.data(), (Bytes{0x00, 0x03}));
    EXPECT_EQ(tagged.length(), 2u);
}

TEST(MetaSequenceNumberEventTest, FileBytesReadAsStandardMidiFilesMeanThem) {
    struct Case {
        Bytes data;
        std::uint16_t number;
    };
    // The getter uses the first two bytes: {1, 2, 3} gives 1 * 256 + 2 = 258, and the third is
    // ignored.
    const Case cases[] = {{{0x00, 0x01}, 1}, {{0x00, 0x05}, 5}, {{0x01, 0x00}, 256}, {{0x01, 0x02, 0x03}, 258},
                          {{0xFF, 0xFF}, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        MetaSequenceNumberEvent node;
        // Assigning through data() bypasses setSequenceNumber(), so the getter is tried on bytes
        // that the setter did not produce.
        node.data() = c.data;
        EXPECT_EQ(node.getSequenceNumber(), c.number);
    }
}

TEST(MetaSequenceNumberEventTest, TooFewBytesLogAndReadZero) {
    PrintedLines printed;
    MetaSequenceNumberEvent node;
    EXPECT_EQ(node.getSequenceNumber(), 0);
    EXPECT_EQ(printed.take(), Lines{kSequenceNumberError});
    // One byte is still too few. The result is 0 and not 5, with the same line logged as for an
    // empty payload.
    node.data() = {0x05};
    EXPECT_EQ(node.getSequenceNumber(), 0);
    EXPECT_EQ(printed.take(), Lines{kSequenceNumberError});
}

TEST(MetaSequenceNumberEventTest, TheDumpAddsTheNumberAfterTheGettersLine) {
    PrintedLines printed;
    MetaSequenceNumberEvent().dumpout();
    // The dump calls the getter before printing its own last line, so the getter's message lands
    // between the hexadecimal and verbose lines of the base dump and the number.
    EXPECT_EQ(printed.take(), test::concat(emptyMetaLines(2), {kSequenceNumberError, "\t\tnumber: 0."}));

    MetaSequenceNumberEvent(0.0, 513).dumpout();
    const Lines lines = printed.take();
    // Seven base lines and the length come first, which puts data at index 8. 513 is 2 * 256 + 1,
    // hence [2, 1].
    EXPECT_EQ(lines[8], "\t\tdata: [2, 1].");
    EXPECT_EQ(lines.back(), "\t\tnumber: 513.");
}

TEST(MetaTextEventTest, TheNineKindsDifferOnlyInType) {
    const std::vector<std::shared_ptr<MetaEvent>> nodes = {
        std::make_shared<MetaTextEvent>(0.0, "Hi"),         std::make_shared<MetaCopyrightEvent>(0.0, "Hi"),
        std::make_shared<MetaTrackNameEvent>(0.0, "Hi"),    std::make_shared<MetaInstrumentNameEvent>(0.0, "Hi"),
        std::make_shared<MetaLyricsEvent>(0.0, "Hi"),       std::make_shared<MetaMarkerEvent>(0.0, "Hi"),
        std::make_shared<MetaCuePointEvent>(0.0, "Hi"),     std::make_shared<MetaProgramNameEvent>(0.0, "Hi"),
        std::make_shared<MetaDeviceNameEvent>(0.0, "Hi"),
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(i);
        // Works because the list above is in type order, from 0x01 for text to 0x09 for device
        // name. A kind inserted elsewhere would break the match with the index.
        EXPECT_EQ(nodes[i]->type(), i + 1);
        EXPECT_EQ(nodes[i]->data(), (Bytes{'H', 'i'}));
        EXPECT_EQ(nodes[i]->length(), 2u);
        // Each kind is a class of its own.
        const auto& node = *nodes[i];
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            const auto& other = *nodes[j];
            // Applied to references of a polymorphic class, typeid yields the dynamic type.
            // Comparing every pair shows that no two kinds are aliases of one class.
            EXPECT_EQ(typeid(node) == typeid(other), i == j);
        }
    }
    EXPECT_EQ(dynamic_cast<MetaCopyrightEvent*>(nodes[0].get()), nullptr);
}

TEST(MetaTextEventTest, TextsAreStoredAsUtf8AndReadBytewise) {
    const MetaTrackNameEvent name(0.0, "New Pattern");
    EXPECT_EQ(name.type(), 0x03);
    EXPECT_EQ(name.length(), 11u);
    EXPECT_EQ(name.getText(), "New Pattern");

    MetaTextEvent text;
    text.setText("\xC3\xA9");  // e-acute
    EXPECT_EQ(text.data(), (Bytes{0xC3, 0xA9}));
    EXPECT_EQ(text.length(), 2u);
    // Each stored byte is read as a character code and encoded again: 0xC3 becomes C3 83 and 0xA9
    // becomes C2 A9. Only ASCII text comes back unchanged, so passing this result to setText()
    // would store four bytes instead of two.
    EXPECT_EQ(text.getText(), "\xC3\x83\xC2\xA9");  // two characters, one per byte

    text.setText("");
    EXPECT_TRUE(text.data().empty());
    EXPECT_EQ(text.length(), 0u);
    EXPECT_EQ(text.getText(), "");

    MetaMarkerEvent marker;
    // The length is set to 5 while three bytes are stored, which shows that getText() goes by the
    // payload's size and not by length().
    marker.setLength(5);
    marker.data() = {'a', 'b', 'c'};
    EXPECT_EQ(marker.getText(), "abc");
}

TEST(MetaTextEventTest, ASetterReplacesThePayload) {
    MetaLyricsEvent lyrics(1.0, "first verse");
    lyrics.setText("la");
    EXPECT_EQ(lyrics.getText(), "la");
    // The length drops from 11 to 2 along with the payload, while the position given at
    // construction stays.
    EXPECT_EQ(lyrics.length(), 2u);
    EXPECT_EQ(lyrics.position(), 1.0);
}

TEST(MetaEventTest, OneByteKindsKeepAnyValue) {
    PrintedLines printed;
    MetaChannelPrefixEvent prefix(0.0, 9);
    EXPECT_EQ(prefix.data(), Bytes{9});
    EXPECT_EQ(prefix.length(), 1u);
    EXPECT_EQ(prefix.getPrefix(), 9);
    // 200 is far above the sixteen MIDI channels, but the node stores it without clamping or an
    // error.
    prefix.setPrefix(200);
    EXPECT_EQ(prefix.getPrefix(), 200);

    const MetaMidiPortEvent port(2.0, 3);
    EXPECT_EQ(port.getPort(), 3);
    // Reading a filled payload logs nothing. This also leaves the capture empty for the two
    // failing reads that follow.
    EXPECT_EQ(printed.take(), Lines{});

    // Both getters log the channel prefix's line when empty.
    EXPECT_EQ(MetaChannelPrefixEvent().getPrefix(), 0);
    EXPECT_EQ(MetaMidiPortEvent().getPort(), 0);
    EXPECT_EQ(printed.take(), (Lines{kPrefixError, kPrefixError}));
}

TEST(MetaEventTest, EndOfTrackHasNoPayload) {
    const MetaEndOfTrackEvent end(4.0);
    EXPECT_EQ(end.type(), 0x2F);
    EXPECT_EQ(end.length(), 0u);
    EXPECT_TRUE(end.data().empty());
    EXPECT_EQ(end.position(), 4.0);
}

TEST(MetaEventTest, MetaNodesDumpAsUserNodes) {
    PrintedLines printed;
    MetaChannelPrefixEvent().dumpout();
    // Unlike the sequence number node, the channel prefix adds no line of its own. Its getter is
    // not called either, or the prefix error would appear here because the payload is empty.
    EXPECT_EQ(printed.take(), emptyMetaLines(1));
}

}  // namespace
