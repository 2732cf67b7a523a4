/*
 * Covers events that carry free bytes: the user event, the system exclusive event built along the
 * same lines, and three placeholders that add nothing to the base. The central point is that the
 * byte list and the length are separate. Renderings and getLength follow the bytes, while length
 * changes only through setLength or setData. Tests that write to data directly rely on this to
 * bring the two out of step.
 */
#include "midi/model/user_events.h"

#include "tests/midi/model/node_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;
using zov::test::Lines;
using zov::test::PrintedLines;
using Bytes = std::vector<std::uint8_t>;

TEST(UserEventTest, AFreshNodeHasNoPayload) {
    const UserEvent user;
    EXPECT_EQ(user.statusMask(), 0xFF);
    EXPECT_EQ(user.channel(), 0);
    EXPECT_EQ(user.length(), 0u);
    EXPECT_TRUE(user.data().empty());
    EXPECT_EQ(user.toHex(), "");
    EXPECT_EQ(user.toText(), "");
    EXPECT_EQ(user.getLength(), 0);
}

TEST(UserEventTest, RenderingsReadTheBytesNotTheLength) {
    struct Case {
        Bytes data;
        std::string hex, text;
    };
    // Each byte takes two hexadecimal places, padded with a blank and not a zero, plus a blank
    // after it, so 0x05 gives " 5 ". For the text a byte is read as a Latin-1 character and
    // written as UTF-8: 0xF0 becomes the two bytes C3 B0, while 0x48 stays one byte.
    const Case cases[] = {
        {{0xF0, 0x7E, 0x05}, "F0 7E  5 ", "\xC3\xB0~\x05"},
        {{0x48, 0x69}, "48 69 ", "Hi"},
        {{0x00, 0x41}, " 0 41 ", std::string("\0A", 2)},
        {{0xE9}, "E9 ", "\xC3\xA9"},  // one character: Latin-1 e-acute
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        UserEvent user;
        user.data() = c.data;
        EXPECT_EQ(user.toHex(), c.hex);
        EXPECT_EQ(user.toText(), c.text);
        EXPECT_EQ(user.getLength(), static_cast<std::int64_t>(c.data.size()));
        // Writing through data() leaves length at 0, although getLength reports the bytes held.
        EXPECT_EQ(user.length(), 0u);
    }
}

TEST(UserEventTest, SetDataAppendsAndCountsWhatIsHeld) {
    UserEvent fresh;
    // The stated length of 10 is not kept; length becomes 3, the number of bytes held.
    fresh.setData(10, {1, 2, 3});
    EXPECT_EQ(fresh.data(), (Bytes{1, 2, 3}));
    EXPECT_EQ(fresh.length(), 3u);

    UserEvent twice;
    twice.setData(2, {1, 2});
    // The second call adds to the first, so length is the total of 3 and not the 1 passed here.
    twice.setData(1, {3});
    EXPECT_EQ(twice.data(), (Bytes{1, 2, 3}));
    EXPECT_EQ(twice.length(), 3u);
}

TEST(UserEventTest, GetDataIsACopy) {
    UserEvent user;
    user.data() = {1, 2};
    Bytes copy = user.getData();
    copy.push_back(3);
    EXPECT_EQ(user.data(), (Bytes{1, 2}));
}

TEST(UserEventTest, TheDumpAddsLengthDataHexadecimalAndVerbose) {
    PrintedLines printed;
    UserEvent user;
    user.setLength(2);
    user.data() = {0x41, 0x42};
    user.dumpout();
    EXPECT_EQ(printed.take(), test::concat(test::freshBaseLines(0xFF), {"\t\tlength: 2.", "\t\tdata: [65, 66].",
                                                                       "\t\thexadecimal: 41 42 .",
                                                                       "\t\tverbose: AB."}));

    UserEvent empty;
    // The dump prints the length as set, 5, even though there are no bytes and the other lines
    // stay empty.
    empty.setLength(5);
    empty.dumpout();
    EXPECT_EQ(printed.take(), test::concat(test::freshBaseLines(0xFF), {"\t\tlength: 5.", "\t\tdata: [].",
                                                                       "\t\thexadecimal: .", "\t\tverbose: ."}));
}

TEST(SystemExclusiveEventTest, ItStartsAsASystemExclusiveMessage) {
    const SystemExclusiveEvent sysex;
    EXPECT_EQ(sysex.statusMask(), 0xF0);
    EXPECT_EQ(sysex.start(), 0xF0);
    EXPECT_EQ(sysex.stop(), 0xF7);
    EXPECT_EQ(sysex.type(), 0xF0);
    EXPECT_EQ(sysex.length(), 0u);
    // The start and stop bytes are fields of their own and are not put into data.
    EXPECT_TRUE(sysex.data().empty());
}

TEST(SystemExclusiveEventTest, TheDumpIsFourLinesOfItsOwn) {
    PrintedLines printed;
    SystemExclusiveEvent sysex;
    sysex.setLength(3);
    sysex.data() = {0xF0, 0x7F, 0xF7};
    sysex.dumpout();
    // Unlike the user event's dump, this one prints neither the base lines nor a verbose line. The
    // type appears in decimal, 240 for 0xF0.
    EXPECT_EQ(printed.take(), (Lines{"\t\ttype: 240.", "\t\tlength: 3.", "\t\tdata: [240, 127, 247].",
                                     "\t\thexadecimal: F0 7F F7 ."}));
}

TEST(PlaceholderEventsTest, TheyKeepOnlyTheBase) {
    PrintedLines printed;
    const std::shared_ptr<EventNode> nodes[] = {std::make_shared<AExtendedNoteOnEvent>(),
                                                std::make_shared<AParameterEvent>(),
                                                std::make_shared<AAUPresetEvent>()};
    for (const auto& node : nodes) {
        EXPECT_EQ(node->statusMask(), 0);
        node->dumpout();
        // Taking the lines inside the loop empties the capture, so each node is compared with its
        // own output only.
        EXPECT_EQ(printed.take(), test::freshBaseLines());
    }
}

}  // namespace
