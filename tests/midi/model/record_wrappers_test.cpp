/*
 * Checks the wrappers that build a record from a byte vector and hand out pointers to it. The
 * three record wrappers run through the same typed tests, with two helpers hiding their different
 * field and method names; the packet wrapper has its own tests because it holds only 4 bytes.
 * Every pointer handed out leads into the wrapper's own ext member, so changes made there are
 * visible through pointers fetched earlier. The last test covers the helper that walks over the
 * bytes of a value.
 */
#include "midi/model/record_wrappers.h"

#include "tests/midi/model/platform_record_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace zov;
using zov::test::countingBytes;
using Bytes = std::vector<std::uint8_t>;

// The meta record calls its length dataLength, the others length. The choice has to be made with
// if constexpr, because the branch for the other name would not compile.
template <typename Wrapper>
std::uint32_t lengthOf(Wrapper& wrapper) {
    if constexpr (std::is_same_v<Wrapper, MyMIDIMetaEvent>) {
        return wrapper.ext.dataLength;
    } else {
        return wrapper.ext.length;
    }
}

// Returns an untyped pointer so that the three record types can be compared with the address of
// ext in one way.
template <typename Wrapper>
const void* platformPointer(Wrapper& wrapper) {
    if constexpr (std::is_same_v<Wrapper, MyMIDIMetaEvent>) {
        return wrapper.MIDIMetaEventPtr();
    } else if constexpr (std::is_same_v<Wrapper, MyMusicEventUserData>) {
        return wrapper.MusicEventUserDataPtr();
    } else {
        return wrapper.MIDIRawDataPtr();
    }
}

template <typename Wrapper>
class RecordWrapperTest : public testing::Test {};

using Wrappers = testing::Types<MyMIDIMetaEvent, MyMusicEventUserData, MyMIDIRawData>;
TYPED_TEST_SUITE(RecordWrapperTest, Wrappers);

// Input beyond 1024 bytes is dropped and the length field gives the kept number: 1500 bytes in,
// length 1024. Unused payload bytes stay zero.
TYPED_TEST(RecordWrapperTest, KeepsAsManyBytesAsFit) {
    struct Case {
        Bytes data;
        std::size_t kept;
    };
    const Case cases[] = {{{}, 0}, {{0x41, 0x42, 0x43}, 3}, {countingBytes(1024), 1024}, {countingBytes(1500), 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        const auto wrapper = std::make_shared<TypeParam>(c.data);
        EXPECT_EQ(lengthOf(*wrapper), c.kept);
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.begin() + static_cast<std::ptrdiff_t>(c.kept),
                               wrapper->ext.data.bytes.begin()));
        EXPECT_TRUE(std::all_of(wrapper->ext.data.bytes.begin() + static_cast<std::ptrdiff_t>(c.kept),
                                wrapper->ext.data.bytes.end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(platformPointer(*wrapper), static_cast<const void*>(&wrapper->ext));
        EXPECT_EQ(wrapper->dataPtr(), wrapper->ext.data.bytes.data());
    }
    // A default-constructed wrapper must match one built from an empty vector, with length 0 and a
    // pointer to its own record.
    TypeParam empty;
    EXPECT_EQ(lengthOf(empty), 0u);
    EXPECT_EQ(platformPointer(empty), static_cast<const void*>(&empty.ext));
}

TYPED_TEST(RecordWrapperTest, ChangesToTheRecordShowThroughTheSamePointers) {
    TypeParam wrapper(Bytes{1, 2, 3});
    const void* record = platformPointer(wrapper);
    const std::uint8_t* data = wrapper.dataPtr();

    wrapper.ext.data.bytes[0] = 0x7F;
    EXPECT_EQ(data[0], 0x7F);

    // Assigning to ext overwrites the member in place, so the pointers taken before still lead to
    // the current bytes.
    auto replacement = wrapper.ext;
    replacement.data.bytes[1] = 0x33;
    wrapper.ext = replacement;
    EXPECT_EQ(platformPointer(wrapper), record);
    EXPECT_EQ(wrapper.dataPtr(), data);
    EXPECT_EQ(data[1], 0x33);
}

// The constructor takes only the payload and leaves the type 0, so the caller sets it afterwards.
// The payload starts at offset 8, and offset 11 is the first byte after the three letters.
TEST(MyMIDIMetaEventTest, TheWriterSetsTheTypeInPlace) {
    MyMIDIMetaEvent meta(Bytes{'A', 'B', 'C'});
    EXPECT_EQ(meta.ext.metaEventType, 0);
    meta.ext.metaEventType = 0x03;
    const platform::midi::MIDIMetaEvent* record = meta.MIDIMetaEventPtr();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(Bytes(bytes + 8, bytes + 11), (Bytes{'A', 'B', 'C'}));
    EXPECT_EQ(bytes[11], 0);
}

TEST(MyMIDIPacketTest, KeepsUpToFourBytes) {
    struct Case {
        Bytes data;
        std::uint16_t length;
        std::array<std::uint8_t, 4> kept;
    };
    // Six bytes are cut to the first four with length 4, and three bytes leave the fourth at zero.
    const Case cases[] = {{{}, 0, {0, 0, 0, 0}},
                          {{0x90, 0x3C, 0x64}, 3, {0x90, 0x3C, 0x64, 0}},
                          {{1, 2, 3, 4}, 4, {1, 2, 3, 4}},
                          {{1, 2, 3, 4, 5, 6}, 4, {1, 2, 3, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        MyMIDIPacket packet(c.data);
        EXPECT_EQ(packet.ext.length, c.length);
        EXPECT_EQ(packet.ext.data, c.kept);
        EXPECT_EQ(packet.ext.timeStamp, 0u);
        EXPECT_EQ(static_cast<void*>(packet.MIDIPacketPtr()), static_cast<void*>(&packet.ext));
        EXPECT_EQ(packet.dataPtr(), packet.ext.data.data());
        EXPECT_EQ(packet.MIDIPacketPtr()->length, c.length);
    }
}

TEST(MyMIDIPacketTest, ThePacketRecordStoresWhatItIsGiven) {
    const MIDIPacketEx zero;
    EXPECT_EQ(zero.timeStamp, 0u);
    EXPECT_EQ(zero.length, 0);
    EXPECT_EQ(zero.data, (std::array<std::uint8_t, 4>{}));
    // The length is not checked; keeping it at 4 is the caller's duty.
    const MIDIPacketEx given(123456789, 9, {1, 2, 3, 4});
    EXPECT_EQ(given.timeStamp, 123456789u);
    EXPECT_EQ(given.length, 9);
    EXPECT_EQ(given.data, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST(IterateTest, VisitsEveryByteInOrder) {
    MIDIRawDataExtension payload;
    payload.bytes.front() = 0x01;
    payload.bytes.back() = 0xFF;
    Bytes seen;
    iterate(payload, [&](std::uint8_t b) { seen.push_back(b); });
    ASSERT_EQ(seen.size(), 1024u);
    EXPECT_EQ(seen.front(), 0x01);
    EXPECT_EQ(seen.back(), 0xFF);

    // Even an empty struct has a size of at least 1 in C++, so zero calls show that iterate does
    // not simply walk over sizeof bytes.
    struct Nothing {};
    int calls = 0;
    iterate(Nothing{}, [&](std::uint8_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
