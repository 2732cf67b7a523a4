#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::musicsequence::smf {

// The events of a standard MIDI file as they stand in it, in the order of
// their tracks, ticks made absolute and running status resolved. Payloads are
// not copied: an event names its bytes by their place in the file.
//
// The reader takes the file as hostile. Every length is checked against what
// is left of its chunk before a byte is read, a variable-length quantity has
// at most four bytes, the file's size and its number of events are capped
// (its tracks, by the header's 16-bit count), and nothing recurses. What it cannot read whole it refuses,
// saying why. It reads as many tracks as the header declares (a format 0
// file declares one) and nothing after them; running status holds across
// meta events but not across system-exclusive ones.

enum class EventKind : std::uint8_t {
    Channel,          // a channel message, or a system message standing bare
    SystemExclusive,  // F0 <length> <bytes>: the payload excludes the F0
    Escape,           // F7 <length> <bytes>
    Meta,             // FF <type> <length> <bytes>
};

struct Event {
    std::uint64_t tick = 0;
    EventKind kind = EventKind::Channel;
    std::uint8_t status = 0;  // the status byte; a meta event's type
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint32_t offset = 0;  // payload: `length` bytes from `offset` of the file
    std::uint32_t length = 0;
};

struct Track {
    std::vector<Event> events;   // the end-of-track event not among them
    std::uint64_t endTick = 0;   // its end-of-track event, else its last event
};

struct File {
    std::uint16_t format = 0;    // 0, 1 or 2
    std::uint16_t division = 0;  // ticks per beat, 1 to 0x7FFF
    std::vector<Track> tracks;
};

struct ReadResult {
    std::optional<File> file;
    std::string_view error;  // why the file was refused; empty when read
};

ReadResult read(std::span<const std::uint8_t> bytes);

}  // namespace platform::musicsequence::smf
