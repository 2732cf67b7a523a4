#pragma once

// Pattern files for the phrase tests: standard MIDI files of one track at
// 480 ticks per beat, written byte by byte from a list of timed messages.

#include "platform/foundation/url.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zov::test {

// One message of a pattern file at a time in beats: the bytes of a channel
// message, or 0xFF, the type, the length and the data of a meta event.
struct Timed {
    double beat = 0.0;
    Bytes message;
};
using Pattern = std::vector<Timed>;

// A note as its note on and its note off.
inline Pattern note(double beat, std::uint8_t channel, std::uint8_t key, double duration, std::uint8_t velocity = 100) {
    return {{beat, {static_cast<std::uint8_t>(0x90 | channel), key, velocity}},
            {beat + duration, {static_cast<std::uint8_t>(0x80 | channel), key, 0}}};
}

inline Pattern controlChange(double beat, std::uint8_t channel, std::uint8_t number, std::uint8_t value) {
    return {{beat, {static_cast<std::uint8_t>(0xB0 | channel), number, value}}};
}

inline Pattern marker(double beat, const std::string& text) {
    Timed timed{beat, {0xFF, 0x06, static_cast<std::uint8_t>(text.size())}};
    timed.message.insert(timed.message.end(), text.begin(), text.end());
    return {timed};
}

// Chords as the notes of one channel, each of the keys starting at `beat`
// in the order given and lasting `duration` beats.
inline Pattern chord(double beat, std::uint8_t channel, const std::vector<std::uint8_t>& keys, double duration) {
    Pattern notes;
    for (const std::uint8_t key : keys) {
        const Pattern one = note(beat, channel, key, duration);
        notes.insert(notes.end(), one.begin(), one.end());
    }
    return notes;
}

inline Pattern operator+(Pattern a, const Pattern& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void appendVariableLength(Bytes& out, std::uint32_t value) {
    Bytes reversed{static_cast<std::uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0) {
        reversed.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    }
    out.insert(out.end(), reversed.rbegin(), reversed.rend());
}

// The file: one track of the messages in time order (at one time, note offs
// first, otherwise in the order given), at 480 ticks per beat.
inline Bytes patternFile(Pattern messages) {
    const auto ticks = [](const Timed& timed) { return static_cast<std::uint32_t>(std::lround(timed.beat * 480.0)); };
    const auto isNoteOff = [](const Timed& timed) { return (timed.message[0] & 0xF0) == 0x80; };
    std::stable_sort(messages.begin(), messages.end(), [&](const Timed& a, const Timed& b) {
        return ticks(a) != ticks(b) ? ticks(a) < ticks(b) : isNoteOff(a) && !isNoteOff(b);
    });
    Bytes body;
    std::uint32_t now = 0;
    for (const Timed& timed : messages) {
        appendVariableLength(body, ticks(timed) - now);
        now = ticks(timed);
        body.insert(body.end(), timed.message.begin(), timed.message.end());
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    return smfFile(0, 480, {body});
}

// Writes the pattern as `name` into `folder`.
inline platform::foundation::URL writePattern(const TempDir& folder, const std::string& name, const Pattern& messages) {
    const Bytes bytes = patternFile(messages);
    writeFile(folder / name, std::string(bytes.begin(), bytes.end()));
    return platform::foundation::URL::fileURL((folder / name).string());
}

}  // namespace zov::test
