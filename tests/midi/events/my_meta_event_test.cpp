#include "midi/events/my_meta_event.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

using zov::MyMetaEvent;
using Bytes = std::vector<std::uint8_t>;

Bytes block(const MyMetaEvent& event) { return {event.mem(), event.mem() + event.size()}; }

TEST(MyMetaEventTest, TheBlockIsTheRecordWithItsDataInline) {
    static_assert(std::endian::native == std::endian::little);
    EXPECT_EQ(block(MyMetaEvent(0x51, {})), (Bytes{0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(block(MyMetaEvent(0x7F, {0, 0, 0})),
              (Bytes{0x7F, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(block(MyMetaEvent(0x03, {'A', 'B', 'C', 'D', 'E'})),
              (Bytes{0x03, 0, 0, 0, 5, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', 0, 0, 0, 0}));
}

TEST(MyMetaEventTest, TheLentRecordDescribesItsData) {
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    const MyMetaEvent event(0x7F, data);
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
