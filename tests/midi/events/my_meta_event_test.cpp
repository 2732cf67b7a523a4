/*
 * Checks the raw memory block behind MyMetaEvent and the record pointer it lends to a callback.
 * The block is an eight-byte header with the type first and the length at byte 4, then the data,
 * then four zero bytes.
 */
#include "midi/events/my_meta_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

using zov::MyMetaEvent;
using Bytes = std::vector<std::uint8_t>;

Bytes block(const MyMetaEvent& event) { return {event.mem(), event.mem() + event.size()}; }

// A block written as a little-endian machine holds it, as this machine
// holds it: the record's length (bytes 4 to 7) is in the machine's order.
Bytes inMachineOrder(Bytes littleEndian) {
    if constexpr (std::endian::native == std::endian::big) {
        std::reverse(littleEndian.begin() + 4, littleEndian.begin() + 8);
    }
    return littleEndian;
}

TEST(MyMetaEventTest, TheBlockIsTheRecordWithItsDataInline) {
    EXPECT_EQ(block(MyMetaEvent(0x51, {})), inMachineOrder({0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(block(MyMetaEvent(0x7F, {0, 0, 0})),
              inMachineOrder({0x7F, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Five data bytes give 8 + 5 + 4 = 17 bytes in total.
    EXPECT_EQ(block(MyMetaEvent(0x03, {'A', 'B', 'C', 'D', 'E'})),
              inMachineOrder({0x03, 0, 0, 0, 5, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', 0, 0, 0, 0}));
}

TEST(MyMetaEventTest, TheLentRecordDescribesItsData) {
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The cast wraps, so index 37 stores 259 - 256 = 3.
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    const MyMetaEvent event(0x7F, data);
    // The expectations inside the callback would pass unnoticed if it were not run, so its calls
    // are counted.
    int calls = 0;
    event.withMIDIMetaEventPtr([&](const zov::MIDIMetaEvent* record) {
        ++calls;
        EXPECT_EQ(record->metaEventType, 0x7F);
        EXPECT_EQ(record->dataLength, 1000u);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(record) + 8;
        EXPECT_EQ(std::memcmp(bytes, data.data(), data.size()), 0);
    });
    EXPECT_EQ(calls, 1);
    zov::test_MyMetaEvent();
}

}  // namespace
