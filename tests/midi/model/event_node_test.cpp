/*
 * Checks what an EventNode offers by itself: its defaults, the status byte, hex text, the dump,
 * and its links to the track and pattern that hold it. Those links do not keep the holders alive,
 * so they turn null when the holders are destroyed while the node lives on. identityText() gives
 * the class and address shown for a holder in the dump.
 */
#include "midi/model/event_node.h"

#include "midi/model/sequence_node.h"
#include "midi/model/track_node.h"
#include "tests/midi/model/node_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zov;
using zov::test::Lines;
using zov::test::PrintedLines;

TEST(EventNodeTest, AFreshNodeDumpsItsDefaults) {
    PrintedLines printed;
    const auto node = std::make_shared<EventNode>();
    EXPECT_EQ(node->uid(), -1);
    EXPECT_EQ(node->track(), nullptr);
    EXPECT_EQ(node->pattern(), nullptr);
    node->dumpout();
    EXPECT_EQ(printed.take(), test::freshBaseLines());
}

TEST(EventNodeTest, TheStatusByteIsTheSumWrappedToEightBits) {
    struct Case {
        std::uint8_t statusMask, channel, expected;
    };
    const Case cases[] = {
        {0x90, 3, 0x93}, {0x00, 255, 255}, {0xE0, 15, 0xEF},
        // Past 255 the sum wraps instead of failing.
        {0x90, 0x70, 0x00}, {0xFF, 1, 0x00}, {0xF0, 0x20, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.statusMask) << " + " << int(c.channel));
        EventNode node;
        node.setStatusMask(c.statusMask);
        node.setChannel(c.channel);
        EXPECT_EQ(node.getStausByte(), c.expected);
    }
}

TEST(EventNodeTest, ToHexPadsWithABlank) {
    const EventNode node;
    // The digits are upper case and padded to two places with a space, not a zero.
    EXPECT_EQ(node.toHex(5), "0x 5");
    EXPECT_EQ(node.toHex(0), "0x 0");
    EXPECT_EQ(node.toHex(171), "0xAB");
    EXPECT_EQ(node.toHex(255), "0xFF");
}

TEST(EventNodeTest, TheDumpShowsItsHoldersAndTheirDeath) {
    PrintedLines printed;
    auto sequence = SequenceNode::create();
    auto track = sequence->getTrack(0);
    auto pattern = std::make_shared<PatternNode>();
    const auto node = std::make_shared<EventNode>();
    node->setPosition(2.5);
    track->addEvent(node);
    pattern->addEvent(node);

    // Discards whatever was printed while the nodes were built and linked, so that only the dump
    // is compared.
    printed.take();
    node->dumpout();
    const Lines lines = printed.take();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_THAT(lines[0], testing::MatchesRegex("\t\tpattern: Optional\\(" +
                                                test::identityPattern("PatternNode") + "\\)\\."));
    EXPECT_EQ(lines[0], "\t\tpattern: Optional(" + identityText(*pattern) + ").");
    EXPECT_EQ(lines[1], "\t\ttrack: Optional(" + identityText(*track) + ").");
    // A node that has not been added has uid -1, so this number was assigned by adding it.
    EXPECT_EQ(lines[2], "\t\tuid: 2.");
    EXPECT_EQ(lines[5], "\t\tposition: 2.5.");

    // The holders die with their owners; the node outlives them and reads
    // its references as absent.
    pattern.reset();
    // The test reaches the track directly and through the sequence, so both are released before
    // track() is expected to be null.
    track.reset();
    sequence.reset();
    EXPECT_EQ(node->track(), nullptr);
    EXPECT_EQ(node->pattern(), nullptr);
    node->dumpout();
    const Lines after = printed.take();
    EXPECT_EQ(after[0], "\t\tpattern: nil.");
    EXPECT_EQ(after[1], "\t\ttrack: nil.");
}

TEST(EventNodeTest, IdentityTextNamesTheDynamicClassAndAddress) {
    const auto track = std::make_shared<TrackNode>();
    // The reference's static type is PatternNode, yet the text must name TrackNode, the class of
    // the object itself.
    const PatternNode& asPattern = *track;
    char address[32];
    // The form of %p depends on the platform, so the expected address is printed the same way
    // instead of being written out.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(track.get()));
    EXPECT_EQ(identityText(asPattern), std::string("<Riv_Eriruz_Erazudare.TrackNode: ") + address + ">");
}

}  // namespace
