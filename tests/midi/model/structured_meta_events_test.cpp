/*
 * Pins down how the meta events with a fixed layout store their bytes and read them back as
 * numbers and text. A setter or constructor fills data and length; the getters then decode data
 * alone, and log an error and return defaults when it holds too few bytes. Several tests write to
 * data directly to check decoding apart from the setters. The last tests cover the two kinds whose
 * bytes are kept undecoded, and the dump.
 */
#include "midi/model/structured_meta_events.h"

#include "tests/midi/model/node_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;
using zov::test::Lines;
using zov::test::PrintedLines;
using Bytes = std::vector<std::uint8_t>;

const std::string kTempoError = "Fehler: Das Tempo Event ist nicht initialisiert.";
const std::string kSMTPError = "Fehler: Das SMTP Event ist nicht initialisiert.";
// Time and key signatures log this same text, so the line alone does not tell which of the two was
// empty.
const std::string kSignatureError = "Fehler: Das Signatur Event ist nicht initialisiert.";

TEST(StructuredMetaEventsTest, EachKindStartsWithItsTypeAndNominalLength) {
    EXPECT_EQ(MetaSetTempoEvent().type(), 0x51);
    EXPECT_EQ(MetaSetTempoEvent().length(), 3u);
    EXPECT_EQ(MetaSMTPOffsetEvent().type(), 0x54);
    EXPECT_EQ(MetaSMTPOffsetEvent().length(), 5u);
    EXPECT_EQ(MetaTimeSignatureEvent().type(), 0x58);
    EXPECT_EQ(MetaTimeSignatureEvent().length(), 4u);
    EXPECT_EQ(MetaKeySignatureEvent().type(), 0x59);
    EXPECT_EQ(MetaKeySignatureEvent().length(), 2u);
    EXPECT_EQ(MetaSequencerSpecificEvent().type(), 0x7F);
    EXPECT_EQ(MetaSequencerSpecificEvent().length(), 0u);
    EXPECT_EQ(MetaUnknownEvent().type(), 0xFF);
    EXPECT_EQ(MetaUnknownEvent().length(), 0u);
    EXPECT_EQ(MetaSetTempoEvent().statusMask(), 0);
    // The nominal length promises nothing about the content: this node reports 3 while holding no
    // bytes.
    EXPECT_TRUE(MetaSetTempoEvent().data().empty());
}

TEST(StructuredMetaEventsTest, GettersOfAnEmptyNodeLogAndGiveDefaults) {
    PrintedLines printed;
    const Tempo tempo = MetaSetTempoEvent().getTempo();
    // One sum stands for four checks, as it is 0 when each field is 0.
    EXPECT_EQ(tempo.b1 + tempo.b2 + tempo.b3 + tempo.value, 0u);
    // Every getter call on an empty node logs once, so the struct getter and the text getter
    // together account for the two expected lines.
    EXPECT_EQ(MetaSetTempoEvent().getTempoV(), "");
    EXPECT_EQ(printed.take(), (Lines{kTempoError, kTempoError}));

    const SMTPOffset offset = MetaSMTPOffsetEvent().getOffset();
    EXPECT_EQ(offset.hours + offset.minutes + offset.seconds + offset.frames + offset.fract, 0);
    EXPECT_EQ(MetaSMTPOffsetEvent().getOffsetV(), "");
    EXPECT_EQ(printed.take(), (Lines{kSMTPError, kSMTPError}));

    const TimeSignature time = MetaTimeSignatureEvent().getSignature();
    // The defaults here are not zero: an empty node reads as 4/4 with 24 and 8, though the error
    // is still logged.
    EXPECT_EQ(time.numerator, 4);
    EXPECT_EQ(time.denumerator, 4);
    EXPECT_EQ(time._8th, 24);
    EXPECT_EQ(time._32nd, 8);
    // Not the text of the defaults.
    EXPECT_EQ(MetaTimeSignatureEvent().getSignatureV(), "");
    EXPECT_EQ(printed.take(), (Lines{kSignatureError, kSignatureError}));

    const KeySignature key = MetaKeySignatureEvent().getSignature();
    EXPECT_EQ(key.sf + key.mi, 0);
    EXPECT_EQ(MetaKeySignatureEvent().getSignatureV(), "");
    EXPECT_EQ(printed.take(), (Lines{kSignatureError, kSignatureError}));
}

TEST(StructuredMetaEventsTest, SetTempoKeepsItsThreeBytes) {
    MetaSetTempoEvent node;
    node.setTempo(0x07, 0xA1, 0x20);
    EXPECT_EQ(node.data(), (Bytes{0x07, 0xA1, 0x20}));
    EXPECT_EQ(node.length(), 3u);
    const Tempo tempo = node.getTempo();
    EXPECT_EQ(tempo.b1, 7);
    EXPECT_EQ(tempo.b2, 161);
    EXPECT_EQ(tempo.b3, 32);
    // Reading does not combine the bytes into value. A caller who needs the number has to compute
    // 7 * 65536 + 161 * 256 + 32 = 500000 from the three parts.
    EXPECT_EQ(tempo.value, 0u);
    EXPECT_EQ(node.getTempoV(), "7, 161, 32");

    // A second call replaces the bytes instead of appending to them, so data stays three bytes
    // long.
    node.setTempo(1, 2, 3);
    EXPECT_EQ(node.data(), (Bytes{1, 2, 3}));

    // Extra bytes are ignored; too few log, whatever the length says.
    PrintedLines printed;
    node.data() = {9, 8, 7, 6};
    EXPECT_EQ(node.getTempoV(), "9, 8, 7");
    // A length of 3 does not help when only two bytes are held, because the check counts the bytes
    // in data.
    node.setLength(3);
    node.data() = {9, 8};
    EXPECT_EQ(node.getTempoV(), "");
    // A single line, because reading the four bytes above logged nothing.
    EXPECT_EQ(printed.take(), Lines{kTempoError});

    const MetaSetTempoEvent placed(2.0, 0x0F, 0x42, 0x40);
    EXPECT_EQ(placed.position(), 2.0);
    EXPECT_EQ(placed.getTempoV(), "15, 66, 64");
}

TEST(StructuredMetaEventsTest, SmpteOffsetsReadAsFiveNumbers) {
    const MetaSMTPOffsetEvent offset(0.0, 1, 2, 3, 4, 5);
    EXPECT_EQ(offset.data(), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(offset.length(), 5u);
    EXPECT_EQ(offset.getOffsetV(), "1:2:3:4:5");
    EXPECT_EQ(offset.getOffset().frames, 4);
    // Five zero bytes are a valid offset and give a text, unlike a node without bytes, which gives
    // an empty string.
    EXPECT_EQ(MetaSMTPOffsetEvent(0.0, 0, 0, 0, 0, 0).getOffsetV(), "0:0:0:0:0");
}

TEST(StructuredMetaEventsTest, TimeSignaturesStoreThePowerAndReadTheDenominator) {
    MetaTimeSignatureEvent node;
    // The second argument is the exponent: 3 is stored as it is and read back as 2^3 = 8, so data
    // and getSignature differ in that place.
    node.setSignature(6, 3, 36, 8);
    EXPECT_EQ(node.data(), (Bytes{6, 3, 36, 8}));
    EXPECT_EQ(node.length(), 4u);
    const TimeSignature signature = node.getSignature();
    EXPECT_EQ(signature.numerator, 6);
    EXPECT_EQ(signature.denumerator, 8);
    EXPECT_EQ(signature._8th, 36);
    EXPECT_EQ(signature._32nd, 8);
    EXPECT_EQ(node.getSignatureV(), "6/8, 36, 8");

    struct Case {
        Bytes data;
        int denominator;
        std::string text;
    };
    // Each denominator is 2 to the power of the second byte, from 2^0 = 1 up to 2^7 = 128, the
    // largest power of two that fits 8 bits.
    const Case cases[] = {
        {{4, 2, 24, 8}, 4, "4/4, 24, 8"},  {{2, 1, 24, 8}, 2, "2/2, 24, 8"},
        {{3, 0, 24, 8}, 1, "3/1, 24, 8"},  {{1, 7, 24, 8}, 128, "1/128, 24, 8"},
        // 2^8 and beyond do not fit the byte: 0 stands for them.
        {{5, 8, 24, 8}, 0, "5/0, 24, 8"},  {{5, 255, 24, 8}, 0, "5/0, 24, 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MetaTimeSignatureEvent read;
        read.data() = c.data;
        EXPECT_EQ(read.getSignature().denumerator, c.denominator);
        EXPECT_EQ(read.getSignatureV(), c.text);
    }
}

TEST(StructuredMetaEventsTest, KeySignaturesPrintTheModeFirst) {
    // In a MIDI key signature the first byte is a signed number, so 253 stands for -3, three
    // flats. The getter hands out the raw byte, and a caller that wants the sign must convert it.
    const MetaKeySignatureEvent key(0.0, 253, 1);
    EXPECT_EQ(key.data(), (Bytes{253, 1}));
    EXPECT_EQ(key.getSignature().sf, 253);
    EXPECT_EQ(key.getSignature().mi, 1);
    // The text turns the stored order round: data holds 253 first, the text starts with the mode
    // 1.
    EXPECT_EQ(key.getSignatureV(), "1, 253");
}

TEST(StructuredMetaEventsTest, UnreadKindsKeepTheGivenBytes) {
    const MetaSequencerSpecificEvent specific(2.0, 3, {0x00, 0x41, 0x10});
    EXPECT_EQ(specific.position(), 2.0);
    EXPECT_EQ(specific.data(), (Bytes{0x00, 0x41, 0x10}));
    EXPECT_EQ(specific.length(), 3u);
    // The given length of 10 gives way to the number of bytes really passed, 3.
    EXPECT_EQ(MetaSequencerSpecificEvent(2.0, 10, {0x00, 0x41, 0x10}).length(), 3u);

    const MetaUnknownEvent unknown(1.0, 10, {0x00, 0x41, 0x10});
    EXPECT_EQ(unknown.type(), 0xFF);
    EXPECT_EQ(unknown.data(), (Bytes{0x00, 0x41, 0x10}));
    EXPECT_EQ(unknown.length(), 3u);
}

TEST(StructuredMetaEventsTest, TheyDumpAsMetaNodes) {
    PrintedLines printed;
    MetaKeySignatureEvent(0.0, 2, 0).dumpout();
    // Hexadecimal values are padded with a blank to two places and followed by another blank. The
    // verbose text contains a zero byte, so the string needs its explicit size of 14; built from
    // the literal alone it would end before that byte.
    EXPECT_EQ(printed.take(), test::concat(test::freshBaseLines(), {"\t\tlength: 2.", "\t\tdata: [2, 0].",
                                                                   "\t\thexadecimal:  2  0 .",
                                                                   std::string("\t\tverbose: \x02\0.", 14)}));
}

}  // namespace
