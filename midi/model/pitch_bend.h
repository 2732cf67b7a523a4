#pragma once

#include <cstdint>

namespace zov {

// The two data bytes of a pitch-bend node, in message order: `msb` is the
// byte right after the status byte, `lsb` the one after it (MIDI 1.0 calls
// the first one the least significant; the names do not follow that).
// Shared by reference (std::shared_ptr): a node made with a given PitchBend
// shows later changes to it.
class PitchBend {
public:
    PitchBend() = default;
    PitchBend(const PitchBend&) = delete;
    PitchBend& operator=(const PitchBend&) = delete;

    // msb + 256 × lsb (the pair read as a little-endian word, not the 14-bit
    // MIDI value); stores it in `value` and points `ptr` at the pair.
    std::uint16_t getIntValue();

    // Stores `newValue` in `value` and splits it: msb the low byte, lsb the
    // high byte. Inverse of getIntValue().
    void setIntValue(std::uint16_t newValue);

    std::uint8_t msb = 0;
    std::uint8_t lsb = 0;
    // Written only by getIntValue() and setIntValue(); writing msb or lsb
    // leaves it as it was.
    std::uint16_t value = 0;
    // The 16-bit view of the working pair of the latest getIntValue() or
    // setIntValue(); the pair lives in this object, so it stays valid.
    std::uint16_t* ptr = nullptr;

private:
    std::uint16_t pair_ = 0;
};

}  // namespace zov
