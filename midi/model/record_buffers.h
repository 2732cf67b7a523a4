#pragma once

#include "platform/midi/meta_event.h"
#include "platform/midi/raw_data.h"
#include "platform/midi/user_data.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace zov {

// Fixed-size mirrors of the music sequence's variable-length records (meta
// event, raw data, user data): plain values with room for 1024 payload bytes,
// whose first bytes are exactly the platform record. They live wherever they
// are declared and copy field by field.

// The payload buffer.
struct MIDIRawDataExtension {
    static constexpr std::size_t kCapacity = 1024;
    std::array<std::uint8_t, kCapacity> bytes{};
};

// The address of the payload of the record it was made with. Set once, by
// the record's constructor; a copy keeps the address of its source's
// payload, so nothing should read through it: take addresses from the
// record in hand instead.
class RecordPayloadAddress {
public:
    const MIDIRawDataExtension* get() const { return address_; }

private:
    friend struct MIDIMetaEventEx;
    friend struct LengthRecordEx;
    explicit RecordPayloadAddress(const MIDIRawDataExtension* address) : address_(address) {}

    const MIDIRawDataExtension* address_;
};

// Mirror of platform::midi::MIDIMetaEvent: the header at offsets 0 to 7 and
// the payload from offset 8.
struct MIDIMetaEventEx {
    MIDIMetaEventEx() = default;

    // Copies the header and min(dataLength, 1024) payload bytes of a platform
    // record in place; nothing past those bytes is read. `dataLength` keeps
    // the record's value, even above 1024.
    void fillFrom(const platform::midi::MIDIMetaEvent& record);

    // Replaces the payload with the first min(size, 1024) bytes of `payload`
    // (the rest zero) and sets `dataLength` to their count.
    void setPayload(std::span<const std::uint8_t> payload);

    // How many payload bytes a reader takes: min(dataLength, 1024).
    std::size_t payloadCount() const;

    std::uint8_t metaEventType = 0;
    std::uint8_t unused1 = 0;
    std::uint8_t unused2 = 0;
    std::uint8_t unused3 = 0;
    std::uint32_t dataLength = 0;
    MIDIRawDataExtension data;
    RecordPayloadAddress ptr{&data};
};

// The layout shared by the raw-data and user-data mirrors: `length` at 0,
// the payload from offset 4, four bytes of padding, `ptr` at 1032.
struct LengthRecordEx {
    LengthRecordEx() = default;

    // As MIDIMetaEventEx's, with `length`.
    void setPayload(std::span<const std::uint8_t> payload);
    std::size_t payloadCount() const;

    std::uint32_t length = 0;
    MIDIRawDataExtension data;
    RecordPayloadAddress ptr{&data};

protected:
    // Copies `length` and min(length, 1024) payload bytes of a platform
    // record that starts at `record` (a MIDIRawData or MusicEventUserData).
    void fillFromRecord(const std::uint8_t* record);
};

// Mirror of platform::midi::MIDIRawData (system-exclusive messages).
struct MIDIRawDataEx : LengthRecordEx {
    void fillFrom(const platform::midi::MIDIRawData& record) {
        fillFromRecord(reinterpret_cast<const std::uint8_t*>(&record));
    }
};

// Mirror of platform::midi::MusicEventUserData.
struct MusicEventUserDataEx : LengthRecordEx {
    void fillFrom(const platform::midi::MusicEventUserData& record) {
        fillFromRecord(reinterpret_cast<const std::uint8_t*>(&record));
    }
};

static_assert(sizeof(MIDIRawDataExtension) == 1024 && alignof(MIDIRawDataExtension) == 1);

static_assert(std::is_standard_layout_v<MIDIMetaEventEx>);
static_assert(offsetof(MIDIMetaEventEx, metaEventType) == offsetof(platform::midi::MIDIMetaEvent, metaEventType));
static_assert(offsetof(MIDIMetaEventEx, dataLength) == offsetof(platform::midi::MIDIMetaEvent, dataLength));
static_assert(offsetof(MIDIMetaEventEx, data) == offsetof(platform::midi::MIDIMetaEvent, data));
static_assert(offsetof(MIDIMetaEventEx, ptr) == 1032);
static_assert(sizeof(MIDIMetaEventEx) == 1040 && alignof(MIDIMetaEventEx) == 8);

static_assert(std::is_standard_layout_v<MIDIRawDataEx> && std::is_standard_layout_v<MusicEventUserDataEx>);
static_assert(offsetof(MIDIRawDataEx, length) == offsetof(platform::midi::MIDIRawData, length));
static_assert(offsetof(MIDIRawDataEx, data) == offsetof(platform::midi::MIDIRawData, data));
static_assert(offsetof(MusicEventUserDataEx, length) == offsetof(platform::midi::MusicEventUserData, length));
static_assert(offsetof(MusicEventUserDataEx, data) == offsetof(platform::midi::MusicEventUserData, data));
static_assert(offsetof(MIDIRawDataEx, ptr) == 1032 && offsetof(MusicEventUserDataEx, ptr) == 1032);
static_assert(sizeof(MIDIRawDataEx) == 1040 && sizeof(MusicEventUserDataEx) == 1040);

}  // namespace zov
