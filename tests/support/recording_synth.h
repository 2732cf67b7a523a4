#pragma once

#include "platform/audiounit/au_audio_unit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zov::test {

// A test instrument: no input, one stereo output. It keeps every MIDI event
// its render block is handed (sample time and first bytes), in room made up
// front so that rendering allocates nothing, and counts events that come
// out of time order or outside the cycle they are handed in. It sounds a
// sine for every key held down, so what it plays can be heard and looked at.
class RecordingSynth : public platform::audiounit::AUAudioUnit {
public:
    struct Received {
        std::int64_t sampleTime = 0;
        std::uint8_t type = 0;  // AURenderEventMIDI or AURenderEventMIDISysEx
        std::uint16_t length = 0;
        std::array<std::uint8_t, 3> bytes{};  // the first ones

        bool isNoteOn() const { return (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0; }
        bool isNoteOff() const { return (bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0); }
    };

    // Keeps at most `capacity` events.
    explicit RecordingSynth(std::size_t capacity = 1 << 16);

    // What came so far; read and cleared while nothing renders.
    const std::vector<Received>& received() const;
    std::size_t misplaced() const;
    void clear();

    void allocateRenderResources() override;
    platform::audiounit::AUInternalRenderBlock internalRenderBlock() override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zov::test
