/*
 * Converts a tempo to microseconds per quarter note and back, and packs that number into four
 * bytes. The tempo-to-byte conversions chain the virtual number-level methods, so overriding one
 * step changes them too.
 */
#include "midi/model/convert_tempo.h"

#include <cmath>
#include <limits>

namespace zov {

namespace {

constexpr double kMicrosecondsPerMinute = 60'000'000.0;

}  // namespace

double ConvertTempo::numberToTempo(std::uint32_t number) const { return kMicrosecondsPerMinute / number; }

std::uint32_t ConvertTempo::tempoToNumber(double tempo) const {
    const double quotient = kMicrosecondsPerMinute / tempo;
    // Ruled out before the cast, because converting a NaN or an out-of-range double to an unsigned
    // integer is undefined behaviour.
    if (std::isnan(quotient) || quotient < 0.0) {
        return 0;
    }
    // 2^32 is exact in a double; everything below it converts without fault.
    if (quotient >= 4294967296.0) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    // The lost fraction shows on the way back: 130.0 gives 461538, which numberToTempo reads as
    // about 130.0001.
    return static_cast<std::uint32_t>(quotient);
}

std::uint32_t ConvertTempo::bytesToNumber(const std::vector<std::uint8_t>& bytes) const {
    if (bytes.size() < 4) {
        return 0;
    }
    // Widened first, since a byte of 0x80 or more would otherwise be shifted into the sign bit of
    // an int.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::vector<std::uint8_t> ConvertTempo::numberToBytes(std::uint32_t number) const {
    return {static_cast<std::uint8_t>(number >> 24), static_cast<std::uint8_t>(number >> 16),
            static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
}

double ConvertTempo::bytesToTempo(const std::vector<std::uint8_t>& bytes) const {
    return numberToTempo(bytesToNumber(bytes));
}

std::vector<std::uint8_t> ConvertTempo::tempoToBytes(double tempo) const {
    return numberToBytes(tempoToNumber(tempo));
}

}  // namespace zov
