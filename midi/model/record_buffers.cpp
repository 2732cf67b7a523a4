#include "midi/model/record_buffers.h"

#include <algorithm>
#include <cstring>

namespace zov {

namespace {

std::size_t payloadCountOf(std::uint32_t length) {
    return std::min<std::size_t>(length, MIDIRawDataExtension::kCapacity);
}

// Copies the first min(size, 1024) bytes into the buffer, zeroes the rest
// and returns the count.
std::uint32_t storePayload(MIDIRawDataExtension& buffer, std::span<const std::uint8_t> payload) {
    const std::size_t count = std::min(payload.size(), MIDIRawDataExtension::kCapacity);
    buffer.bytes.fill(0);
    std::copy_n(payload.begin(), count, buffer.bytes.begin());
    return static_cast<std::uint32_t>(count);
}

// Platform records are read as bytes: the header with memcpy, the payload
// through a byte pointer, never through the records' one-byte arrays.
std::uint32_t readLength(const std::uint8_t* at) {
    std::uint32_t length;
    std::memcpy(&length, at, sizeof length);
    return length;
}

}  // namespace

void MIDIMetaEventEx::fillFrom(const platform::midi::MIDIMetaEvent& record) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    unused1 = unused2 = unused3 = 0;
    data.bytes.fill(0);
    metaEventType = bytes[offsetof(platform::midi::MIDIMetaEvent, metaEventType)];
    dataLength = readLength(bytes + offsetof(platform::midi::MIDIMetaEvent, dataLength));
    std::copy_n(bytes + offsetof(platform::midi::MIDIMetaEvent, data), payloadCount(), data.bytes.begin());
}

void MIDIMetaEventEx::setPayload(std::span<const std::uint8_t> payload) { dataLength = storePayload(data, payload); }

std::size_t MIDIMetaEventEx::payloadCount() const { return payloadCountOf(dataLength); }

void LengthRecordEx::fillFromRecord(const std::uint8_t* record) {
    data.bytes.fill(0);
    length = readLength(record);
    // Raw data and user data alike keep their payload right after `length`.
    std::copy_n(record + offsetof(platform::midi::MIDIRawData, data), payloadCount(), data.bytes.begin());
}

void LengthRecordEx::setPayload(std::span<const std::uint8_t> payload) { length = storePayload(data, payload); }

std::size_t LengthRecordEx::payloadCount() const { return payloadCountOf(length); }

}  // namespace zov
