#pragma once

#include <cstdint>

namespace zov {

// The decoded payloads that the structured meta nodes hand out. Each getter
// returns a new snapshot; changing it does not change the node.

// Set tempo: the three payload bytes (microseconds per quarter note, most
// significant byte first). `value` is not filled by anything.
struct Tempo {
    std::uint8_t b1 = 0;
    std::uint8_t b2 = 0;
    std::uint8_t b3 = 0;
    std::uint32_t value = 0;
};

// SMPTE offset, each payload byte as it stands.
struct SMTPOffset {
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    std::uint8_t fract = 0;
};

// Time signature; a fresh one is 4/4 with 24 clocks per click and 8 32nd
// notes per quarter note.
struct TimeSignature {
    std::uint8_t numerator = 4;
    // The denominator itself (4 for quarter notes), not the power of two the
    // payload holds; 0 where that power (8 or more) does not fit a byte.
    std::uint8_t denumerator = 4;
    // MIDI clocks per metronome click.
    std::uint8_t _8th = 24;
    // Notated 32nd notes per quarter note.
    std::uint8_t _32nd = 8;
};

// Key signature: `sf` sharps (positive) or flats (negative) as a two's
// complement byte, unchanged (three flats read 253); `mi` 0 major, 1 minor.
struct KeySignature {
    std::uint8_t sf = 0;
    std::uint8_t mi = 0;
};

}  // namespace zov
