/*
 * Converts between the two data bytes and one 16-bit word: msb 0x00 with lsb 0x40 gives 0x4000
 * (16384), and back.
 */
#include "midi/model/pitch_bend.h"

namespace zov {

std::uint16_t PitchBend::getIntValue() {
    pair_ = static_cast<std::uint16_t>(msb | (lsb << 8));
    ptr = &pair_;
    value = *ptr;
    return value;
}

void PitchBend::setIntValue(std::uint16_t newValue) {
    value = newValue;
    pair_ = newValue;
    ptr = &pair_;
    msb = static_cast<std::uint8_t>(pair_ & 0xFF);
    lsb = static_cast<std::uint8_t>(pair_ >> 8);
}

}  // namespace zov
