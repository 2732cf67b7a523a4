#pragma once

#include <cstdint>
#include <vector>

namespace zov {

// Converts a tempo in beats per minute to and from the tempo number of a
// standard MIDI file's set-tempo event (microseconds per quarter note) and
// that number's four bytes, most significant first. A set-tempo event
// carries the last three of them. Stateless: any thread, any instance.
class ConvertTempo {
public:
    ConvertTempo() = default;
    virtual ~ConvertTempo() = default;

    // 60,000,000 / number; infinity for 0.
    virtual double numberToTempo(std::uint32_t number) const;

    // 60,000,000 / tempo, truncated toward zero. Quotients the number cannot
    // hold are pinned: a NaN or negative quotient gives 0, an infinite one
    // (tempo 0) or one of 2^32 and above gives 0xFFFFFFFF.
    virtual std::uint32_t tempoToNumber(double tempo) const;

    // The number in the first four bytes, most significant first; further
    // bytes are ignored. 0 for fewer than four bytes.
    virtual std::uint32_t bytesToNumber(const std::vector<std::uint8_t>& bytes) const;

    // Always four bytes, most significant first: 500000 gives 00 07 A1 20.
    virtual std::vector<std::uint8_t> numberToBytes(std::uint32_t number) const;

    // numberToTempo(bytesToNumber(bytes)).
    virtual double bytesToTempo(const std::vector<std::uint8_t>& bytes) const;

    // numberToBytes(tempoToNumber(tempo)): 120.0 gives 00 07 A1 20.
    virtual std::vector<std::uint8_t> tempoToBytes(double tempo) const;
};

}  // namespace zov
