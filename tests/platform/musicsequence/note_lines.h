#pragma once

// MIDI files of notes of one key that follow each other without a gap, each
// note beginning on the tick where the one before it ends, and what a unit
// that gets their messages hears of them.

#include "tests/platform/musicsequence/sequence_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zov::test {

// Lengths in ticks of the notes of one line, played one after the other.
struct NoteLine {
    std::string name;
    std::vector<std::uint32_t> lengths;

    std::uint64_t ticks() const {
        std::uint64_t total = 0;
        for (const std::uint32_t length : lengths) {
            total += length;
        }
        return total;
    }
};

// The lines the tests play at 480 ticks a beat: triplet eighths, a legato
// line of 7-tick notes (their single-precision lengths end a hair after or
// before the next note's start, in no simple pattern), and lengths from 1 to
// 96 ticks drawn from a fixed seed.
inline std::vector<NoteLine> backToBackLines() {
    std::mt19937 draw(61);
    NoteLine random{"random lengths", {}};
    for (int n = 0; n < 3001; ++n) {
        random.lengths.push_back(1 + draw() % 96);
    }
    return {{"triplets", std::vector<std::uint32_t>(180, 160)},
            {"legato", std::vector<std::uint32_t>(3001, 7)},
            std::move(random)};
}

// A format 1 file at 480 ticks a beat: a tempo track (`microsecondsPerBeat`)
// and one track that plays the line on `key` and `channel`, each note-off in
// the tick of the next note-on, before it.
inline Bytes backToBackFile(const NoteLine& line, std::uint32_t microsecondsPerBeat = 500000,
                            std::uint8_t key = 60, std::uint8_t channel = 0) {
    const auto quantity = [](Bytes& out, std::uint32_t value) {
        Bytes groups{static_cast<std::uint8_t>(value & 0x7F)};
        while ((value >>= 7) != 0) {
            groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
        }
        out.insert(out.end(), groups.begin(), groups.end());
    };
    Bytes tempo{0x00, 0xFF, 0x51, 0x03};
    appendBigEndian(tempo, microsecondsPerBeat, 3);
    tempo.insert(tempo.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes notes;
    for (const std::uint32_t length : line.lengths) {
        notes.insert(notes.end(), {0x00, static_cast<std::uint8_t>(0x90 | channel), key, 100});
        quantity(notes, length);
        notes.insert(notes.end(), {static_cast<std::uint8_t>(0x80 | channel), key, 64});
    }
    notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
    return smfFile(1, 480, {tempo, notes});
}

// One message as a unit gets it: its time, status byte and key.
struct HeardMessage {
    std::int64_t time = 0;
    std::uint8_t status = 0;
    std::uint8_t key = 0;
};

// How long a unit that ends a key at any note-off of it sounds each note,
// in the order the note-ons came: from its note-on to the first note-off of
// its channel and key after it (-1 when none comes).
inline std::vector<std::int64_t> heardLengths(const std::vector<HeardMessage>& messages) {
    std::map<std::pair<int, int>, std::vector<std::size_t>> sounding;  // notes waiting for their end
    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> lengths;
    for (const HeardMessage& message : messages) {
        const int kind = message.status & 0xF0;
        const std::pair<int, int> key{message.status & 0x0F, message.key};
        if (kind == 0x90) {
            sounding[key].push_back(starts.size());
            starts.push_back(message.time);
            lengths.push_back(-1);
        } else if (kind == 0x80) {
            for (const std::size_t note : sounding[key]) {
                lengths[note] = message.time - starts[note];
            }
            sounding[key].clear();
        }
    }
    return lengths;
}

// How many notes of the line the unit heard for other than their length,
// `perTick` samples a tick, within a sample; every note unheard counts too.
inline int notesNotHeardWhole(const std::vector<std::int64_t>& heard, const NoteLine& line, double perTick) {
    int wrong = static_cast<int>(line.lengths.size()) - static_cast<int>(std::min(heard.size(), line.lengths.size()));
    for (std::size_t n = 0; n < heard.size() && n < line.lengths.size(); ++n) {
        wrong += std::abs(static_cast<double>(heard[n]) - line.lengths[n] * perTick) > 1.0 ? 1 : 0;
    }
    return wrong;
}

}  // namespace zov::test
