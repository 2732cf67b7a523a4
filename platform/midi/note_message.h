#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::midi {

// A whole note as a music track holds it: the note-on and its note-off in one
// record, the note-off as a duration in beats after the note-on's time stamp.
struct MIDINoteMessage {
    std::uint8_t channel = 0;          // 0 to 15
    std::uint8_t note = 0;             // key, 0 to 127
    std::uint8_t velocity = 0;         // note-on velocity, 0 to 127
    std::uint8_t releaseVelocity = 0;  // note-off velocity, 0 to 127
    float duration = 0.0f;             // beats
};

static_assert(offsetof(MIDINoteMessage, channel) == 0);
static_assert(offsetof(MIDINoteMessage, note) == 1);
static_assert(offsetof(MIDINoteMessage, velocity) == 2);
static_assert(offsetof(MIDINoteMessage, releaseVelocity) == 3);
static_assert(offsetof(MIDINoteMessage, duration) == 4);
static_assert(sizeof(MIDINoteMessage) == 8);

}  // namespace platform::midi
