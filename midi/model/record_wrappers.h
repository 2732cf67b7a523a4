#pragma once

#include "midi/model/record_buffers.h"
#include "platform/midi/packet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace zov {

// Wrappers that own one record and present it to the platform: built from a
// byte array, they copy the bytes into the record's payload (as many as fit)
// and set its length member to the count. The record lives inside the
// wrapper, which never moves or copies, so both of its pointers stay valid
// for the wrapper's whole life; a platform call that takes one must return
// before the wrapper goes. One thread.
template <typename Record, typename PlatformRecord>
class RecordWrapper {
public:
    RecordWrapper() = default;
    explicit RecordWrapper(const std::vector<std::uint8_t>& data) { ext.setPayload(data); }
    RecordWrapper(const RecordWrapper&) = delete;
    RecordWrapper& operator=(const RecordWrapper&) = delete;

    // The first payload byte.
    std::uint8_t* dataPtr() { return ext.data.bytes.data(); }

    // Read, assign whole or change in place; seen at once through the
    // pointers.
    Record ext;

protected:
    PlatformRecord* platformRecord() { return reinterpret_cast<PlatformRecord*>(&ext); }
};

// A meta event of up to 1024 payload bytes for the music sequence. The
// writer sets ext.metaEventType after construction.
class MyMIDIMetaEvent : public RecordWrapper<MIDIMetaEventEx, platform::midi::MIDIMetaEvent> {
public:
    using RecordWrapper::RecordWrapper;
    platform::midi::MIDIMetaEvent* MIDIMetaEventPtr() { return platformRecord(); }
};

// A user event of up to 1024 bytes.
class MyMusicEventUserData : public RecordWrapper<MusicEventUserDataEx, platform::midi::MusicEventUserData> {
public:
    using RecordWrapper::RecordWrapper;
    platform::midi::MusicEventUserData* MusicEventUserDataPtr() { return platformRecord(); }
};

// Raw data (a system-exclusive message) of up to 1024 bytes.
class MyMIDIRawData : public RecordWrapper<MIDIRawDataEx, platform::midi::MIDIRawData> {
public:
    using RecordWrapper::RecordWrapper;
    platform::midi::MIDIRawData* MIDIRawDataPtr() { return platformRecord(); }
};

// The header of platform::midi::MIDIPacket with room for four bytes. Only
// the header and the first `length` bytes may be read through the platform
// type, so `length` stays at 4 or below.
struct MIDIPacketEx {
    MIDIPacketEx() = default;
    MIDIPacketEx(std::uint64_t timeStamp, std::uint16_t length, std::array<std::uint8_t, 4> data)
        : timeStamp(timeStamp), length(length), data(data) {}

    std::uint64_t timeStamp = 0;
    std::uint16_t length = 0;
    std::array<std::uint8_t, 4> data{};
};

static_assert(offsetof(MIDIPacketEx, timeStamp) == offsetof(platform::midi::MIDIPacket, timeStamp));
static_assert(offsetof(MIDIPacketEx, length) == offsetof(platform::midi::MIDIPacket, length));
static_assert(offsetof(MIDIPacketEx, data) == offsetof(platform::midi::MIDIPacket, data));
static_assert(alignof(MIDIPacketEx) == 8);

// A packet of up to four bytes: more are dropped; the time stamp is 0.
class MyMIDIPacket {
public:
    explicit MyMIDIPacket(const std::vector<std::uint8_t>& data);
    MyMIDIPacket(const MyMIDIPacket&) = delete;
    MyMIDIPacket& operator=(const MyMIDIPacket&) = delete;

    platform::midi::MIDIPacket* MIDIPacketPtr() { return reinterpret_cast<platform::midi::MIDIPacket*>(&ext); }
    std::uint8_t* dataPtr() { return ext.data.data(); }

    MIDIPacketEx ext;
};

// Calls `body` with each byte of `value`, in order: a value made of single
// bytes only (a payload buffer, a byte array); a value without members
// calls it never.
template <typename T, typename Body>
void iterate(const T& value, Body&& body) {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) == 1, "iterate() walks values made of bytes");
    if constexpr (!std::is_empty_v<T>) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            body(bytes[i]);
        }
    }
}

}  // namespace zov
