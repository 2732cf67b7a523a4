/*
 * Checks the fixed-size mirrors of variable-length platform records: their memory layout, how they
 * are filled from a record, and what a copy shares with its source. Test records come from
 * RecordBlock as heap blocks of the exact size, so a fill that reads beyond the payload can be
 * caught. The mirrors hold at most 1024 payload bytes, yet their length field keeps the length the
 * record stated. Reading a mirror's raw bytes must give the same result as reading the platform
 * record.
 */
#include "midi/model/record_buffers.h"

#include "tests/midi/model/platform_record_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace zov;
using zov::test::countingBytes;
using zov::test::RecordBlock;
using Bytes = std::vector<std::uint8_t>;

const std::uint8_t* bytesOf(const void* record) { return static_cast<const std::uint8_t*>(record); }

bool allZero(const std::uint8_t* first, std::size_t count) {
    return std::all_of(first, first + count, [](std::uint8_t b) { return b == 0; });
}

// The first count bytes of the payload array; count must not exceed its 1024 bytes.
Bytes payload(const MIDIRawDataExtension& data, std::size_t count) {
    return Bytes(data.bytes.begin(), data.bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// The sizes are header plus payload: 8 + 1024 = 1032 for meta records, 4 + 1024 = 1028 for the
// other two. The payload pointer is not null, so it has to lie outside these zero bytes.
TEST(RecordBuffersTest, NewRecordsAreZeroAndKnowTheirPayload) {
    const MIDIMetaEventEx meta;
    EXPECT_TRUE(allZero(bytesOf(&meta), 1032));
    EXPECT_EQ(meta.ptr.get(), &meta.data);

    const MIDIRawDataEx raw;
    const MusicEventUserDataEx user;
    EXPECT_TRUE(allZero(bytesOf(&raw), 1028));
    EXPECT_TRUE(allZero(bytesOf(&user), 1028));
    EXPECT_EQ(raw.ptr.get(), &raw.data);
    EXPECT_EQ(user.ptr.get(), &user.data);
}

// With an 8-byte header, the first payload byte is at offset 8 and the last at 8 + 1023 = 1031.
TEST(RecordBuffersTest, ThePayloadRunsFromTheLowestAddress) {
    MIDIMetaEventEx meta;
    MIDIRawDataExtension data;
    data.bytes.front() = 0x01;
    data.bytes.back() = 0xFF;
    meta.data = data;
    EXPECT_EQ(bytesOf(&meta)[8], 0x01);
    EXPECT_EQ(bytesOf(&meta)[8 + 1023], 0xFF);
    EXPECT_EQ(meta.data.bytes, data.bytes);
}

// The bytes are copied but the stored address is not redirected, so the copy's ptr leads to
// source.data and is of use only while source lives.
TEST(RecordBuffersTest, ACopyKeepsItsSourcesPayloadAddress) {
    MIDIRawDataEx source;
    source.length = 3;
    source.data.bytes[2] = 9;
    const MIDIRawDataEx copy = source;
    EXPECT_EQ(copy.length, 3u);
    EXPECT_EQ(copy.data.bytes, source.data.bytes);
    EXPECT_EQ(copy.ptr.get(), &source.data);
    EXPECT_NE(copy.ptr.get(), &copy.data);
}

TEST(RecordBuffersTest, MetaRecordsAreFilledWithoutReadingPastThem) {
    struct Case {
        std::size_t length;
        std::size_t kept;
    };
    // The lengths 1023, 1024 and 1025 surround the capacity. At 1500 the record keeps dataLength
    // 1500 while payloadCount is cut to 1024, so the length field alone must not be used to bound
    // a read.
    const Case cases[] = {{0, 0}, {5, 5}, {1023, 1023}, {1024, 1024}, {1025, 1024}, {1500, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes bytes = countingBytes(c.length, 0x50);
        const auto block = RecordBlock::meta(0x03, static_cast<std::uint32_t>(c.length), bytes);
        MIDIMetaEventEx meta;
        meta.data.bytes.fill(0xEE);  // a used record: filling starts afresh
        meta.fillFrom(block.as<platform::midi::MIDIMetaEvent>());
        EXPECT_EQ(meta.metaEventType, 0x03);
        EXPECT_EQ(meta.dataLength, c.length);
        EXPECT_EQ(meta.payloadCount(), c.kept);
        EXPECT_EQ(payload(meta.data, c.kept), Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.kept)));
        EXPECT_TRUE(allZero(meta.data.bytes.data() + c.kept, 1024 - c.kept));
    }
}

TEST(RecordBuffersTest, RawAndUserRecordsAreFilledAlike) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{1024}, std::size_t{1500}}) {
        SCOPED_TRACE(length);
        const Bytes bytes = length == 3 ? Bytes{0xF0, 0x7E, 0xF7} : countingBytes(length);
        const auto block = RecordBlock::lengthPrefixed(static_cast<std::uint32_t>(length), bytes);
        const std::size_t kept = std::min<std::size_t>(length, 1024);

        MIDIRawDataEx raw;
        raw.fillFrom(block.as<platform::midi::MIDIRawData>());
        MusicEventUserDataEx user;
        user.fillFrom(block.as<platform::midi::MusicEventUserData>());
        // Both types share the base LengthRecordEx, so one loop can check them with the same
        // expectations.
        for (const LengthRecordEx* record : std::initializer_list<const LengthRecordEx*>{&raw, &user}) {
            EXPECT_EQ(record->length, length);
            EXPECT_EQ(record->payloadCount(), kept);
            EXPECT_EQ(payload(record->data, kept), Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept)));
            EXPECT_TRUE(allZero(record->data.bytes.data() + kept, 1024 - kept));
        }
    }
}

// Only the used part is compared: 8 + 5 = 13 bytes for the meta record and 4 + 3 = 7 for the raw
// one. The raw comparison covers the length field, so setPayload has to set it as well.
TEST(RecordBuffersTest, AMirrorReadsAsThePlatformRecord) {
    const Bytes piano = {0x50, 0x69, 0x61, 0x6E, 0x6F};
    const auto block = RecordBlock::meta(0x03, 5, piano);
    MIDIMetaEventEx meta;
    meta.fillFrom(block.as<platform::midi::MIDIMetaEvent>());
    EXPECT_EQ(Bytes(bytesOf(&meta), bytesOf(&meta) + block.size()), Bytes(block.bytes(), block.bytes() + block.size()));

    MIDIRawDataEx raw;
    raw.setPayload(Bytes{0xF0, 0x01, 0xF7});
    const auto rawBlock = RecordBlock::lengthPrefixed(3, {0xF0, 0x01, 0xF7});
    EXPECT_EQ(Bytes(bytesOf(&raw), bytesOf(&raw) + rawBlock.size()),
              Bytes(rawBlock.bytes(), rawBlock.bytes() + rawBlock.size()));
}

}  // namespace
