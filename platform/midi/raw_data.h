#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform::midi {

// Raw MIDI bytes of any length, a system-exclusive message for instance
// (0xF0 ... 0xF7). The record declares one data byte; raw data of n bytes
// lives in a block that continues past the record, with `length` bytes from
// `data` on. Read the bytes through a byte pointer, never past `data[0]`
// through the array.
struct MIDIRawData {
    std::uint32_t length;  // in the machine's byte order
    std::uint8_t data[1];
    // The bytes that round the record up to four, named so that MIDIRawData{} is
    // zero in every byte (see MIDIMetaEvent); in a longer block, bytes 1 to 3.
    std::uint8_t padding[3];
};

static_assert(offsetof(MIDIRawData, length) == 0);
static_assert(offsetof(MIDIRawData, data) == 4);
static_assert(sizeof(MIDIRawData) == 8);
static_assert(std::has_unique_object_representations_v<MIDIRawData>, "no byte is padding");

}  // namespace platform::midi
