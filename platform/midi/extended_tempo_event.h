#pragma once

#include <cstddef>

namespace platform::midi {

// A tempo change in a sequence's tempo track, in beats per minute. A MIDI
// file stores it as a set-tempo meta event of microseconds per quarter note.
struct ExtendedTempoEvent {
    double bpm = 0.0;
};

static_assert(offsetof(ExtendedTempoEvent, bpm) == 0);
static_assert(sizeof(ExtendedTempoEvent) == 8);

}  // namespace platform::midi
