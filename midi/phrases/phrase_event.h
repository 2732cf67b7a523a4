#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zov {

// One event of a phrase. Shared by reference: a phrase, a chord phrase's
// chords and the arranger's merged list hold the same objects, so a change
// made through one is seen by all.
//
// What the fields hold by `type`:
//   1 note on          number: key, value: velocity, value2: release
//                      velocity, duration: the note's length
//   2 note off         as its note on; position: where the note ends
//   3 control change   number: controller, value: its value
//   4 program change   number: program
//   5 pitch bend       number: first data byte, value: second
//   6 channel pressure number: pressure
class PhraseEvent {
public:
    // The kinds of `type`.
    static constexpr std::int64_t noteOn = 1;
    static constexpr std::int64_t noteOff = 2;
    static constexpr std::int64_t controlChange = 3;
    static constexpr std::int64_t programChange = 4;
    static constexpr std::int64_t pitchBend = 5;
    static constexpr std::int64_t channelPressure = 6;

    std::int64_t id = -1;  // a note on and its note off share it; -1: none
    std::int64_t type = 0;  // 0: none
    std::uint8_t channel = 0;  // MIDI channel 0 to 15
    std::uint8_t number = 0;
    double position = 0.0;  // beats from the start of the phrase
    double duration = 0.0;  // beats
    std::uint8_t value = 100;
    std::uint8_t value2 = 0;
};

using PhraseEvents = std::vector<std::shared_ptr<PhraseEvent>>;

}  // namespace zov
