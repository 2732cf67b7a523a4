/*
 * Checks that system events carry a complete status byte of their own and keep the values given to
 * their constructors. A table of factories runs the same checks over each kind through the common
 * base type. The remaining tests cover argument order and the dump, which shows nothing beyond the
 * base lines.
 */
#include "midi/model/system_events.h"

#include "tests/midi/model/node_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace zov;
using zov::test::PrintedLines;

TEST(SystemEventsTest, EachKindCarriesItsWholeStatusByte) {
    struct Case {
        const char* name;
        // A factory rather than a node, so that different event types fit one table and each case
        // gets a fresh node.
        std::function<std::shared_ptr<EventNode>()> make;
        int status;
    };
    const Case cases[] = {
        {"time code", [] { return std::make_shared<SystemTimeCodeEvent>(); }, 0xF1},
        {"song position", [] { return std::make_shared<SystemSongPositionPointerEvent>(); }, 0xF2},
        {"song select", [] { return std::make_shared<SystemSongSelectEvent>(); }, 0xF3},
        {"tune request", [] { return std::make_shared<SystemTuneRequestEvent>(); }, 0xF6},
        {"clock", [] { return std::make_shared<SystemClockEvent>(); }, 0xF8},
        {"start", [] { return std::make_shared<SystemStartEvent>(); }, 0xFA},
        {"continue", [] { return std::make_shared<SystemContinueEvent>(); }, 0xFB},
        {"stop", [] { return std::make_shared<SystemStopEvent>(); }, 0xFC},
        {"active sensing", [] { return std::make_shared<SystemActiveSensingEvent>(); }, 0xFE},
        {"reset", [] { return std::make_shared<SystemResetEvent>(); }, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = c.make();
        EXPECT_EQ(node->statusMask(), c.status);
        // With channel 0 nothing is added to the mask, so the full status byte equals it.
        EXPECT_EQ(node->getStausByte(), c.status);
        EXPECT_EQ(node->channel(), 0);
        // These nodes have not been added to a track, and -1 is their identifier until then.
        EXPECT_EQ(node->uid(), -1);
        EXPECT_EQ(node->position(), 0.0);
    }
    EXPECT_EQ(SystemTimeCodeEvent().value(), 0);
    EXPECT_EQ(SystemSongPositionPointerEvent().msb() + SystemSongPositionPointerEvent().lsb(), 0);
}

TEST(SystemEventsTest, PositionalConstructorsStoreTheirBytesInOrder) {
    // The position comes first, then msb before lsb. Two different values make a swap show up.
    const SystemSongPositionPointerEvent pointer(2.5, 0x12, 0x34);
    EXPECT_EQ(pointer.position(), 2.5);
    EXPECT_EQ(pointer.msb(), 0x12);
    EXPECT_EQ(pointer.lsb(), 0x34);

    // 200 is above 127, the largest MIDI data byte, and is still stored unchanged: the constructor
    // neither masks nor clamps.
    const SystemSongSelectEvent select(0.0, 200);
    EXPECT_EQ(select.value(), 200);
    const SystemTimeCodeEvent timeCode(3.0, 0x71);
    EXPECT_EQ(timeCode.value(), 0x71);
    EXPECT_EQ(timeCode.position(), 3.0);

    const SystemClockEvent clock(1.0);
    EXPECT_EQ(clock.position(), 1.0);
    EXPECT_EQ(clock.statusMask(), 0xF8);
}

TEST(SystemEventsTest, TheDumpShowsNoDataBytes) {
    PrintedLines printed;
    SystemSongSelectEvent(0.0, 5).dumpout();
    // The value 5 appears nowhere in the dump; only the status passed here sets it apart from that
    // of other kinds.
    EXPECT_EQ(printed.take(), test::freshBaseLines(0xF3));
}

}  // namespace
