#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

namespace platform::midi {

// Notes of one key that follow each other without a gap, as a list of
// messages has to order them.
//
// A note's length is held in single precision (MIDINoteMessage::duration),
// so its end, beat + length, lies a hair before or after the beat where the
// next note of its key begins: a triplet eighth, a third of a beat, ends
// about 1e-8 beats late. Sent after that note-on, the old note's note-off
// ends the new note as it starts. Whoever turns notes into timed messages asks
// here which later note begins where a note ends, and puts the note-off no
// later than that note-on.

// A note as the messages are made from it: its channel and key, where it
// begins (beats) and its length as it is held.
struct NoteSpan {
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    double beat = 0.0;
    float duration = 0.0f;
};

inline constexpr std::size_t kNoSuccessor = std::numeric_limits<std::size_t>::max();

// How far from beat + duration a note written to end where another begins
// may end: half a unit in the last place of the single-precision length, as
// far as rounding to it moves a length, and the double-precision beats
// around it. Under half a tick for any length of fewer than 2^23 ticks
// (some 17,000 beats at 480 a beat), so up to there a note that begins a
// tick away from another's end never counts as following it.
inline double noteEndSlack(double beat, float duration) noexcept {
    const float length = std::fabs(duration);
    const double unit = static_cast<double>(std::nextafter(length, std::numeric_limits<float>::infinity())) -
                        static_cast<double>(length);
    return 0.5 * unit + 4.0 * DBL_EPSILON * std::max(1.0, std::fabs(beat + static_cast<double>(duration)));
}

// For each note, the index of a later note of its channel and key that
// begins where it ends (the earliest one, and the first given among those
// that begin together), or kNoSuccessor. A note of no length, or of no
// finite place, has none.
inline std::vector<std::size_t> successorsAtEnd(std::span<const NoteSpan> notes) {
    std::vector<std::size_t> order;
    order.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (std::isfinite(notes[i].beat)) {
            order.push_back(i);
        }
    }
    const auto before = [&](std::size_t a, std::size_t b) {
        const NoteSpan& x = notes[a];
        const NoteSpan& y = notes[b];
        if (x.channel != y.channel) {
            return x.channel < y.channel;
        }
        if (x.key != y.key) {
            return x.key < y.key;
        }
        return x.beat != y.beat ? x.beat < y.beat : a < b;
    };
    std::sort(order.begin(), order.end(), before);

    std::vector<std::size_t> successors(notes.size(), kNoSuccessor);
    for (const std::size_t i : order) {
        const NoteSpan& note = notes[i];
        if (!(note.duration > 0.0f) || !std::isfinite(note.duration)) {
            continue;
        }
        const double end = note.beat + static_cast<double>(note.duration);
        const double slack = noteEndSlack(note.beat, note.duration);
        // The first note of the key past both the note's own start and the
        // slack before its end, in one search: a length below the slack
        // would otherwise walk every note that begins with this one.
        const double from = end - slack;
        const auto next = std::partition_point(order.begin(), order.end(), [&](std::size_t a) {
            const NoteSpan& x = notes[a];
            if (x.channel != note.channel) {
                return x.channel < note.channel;
            }
            if (x.key != note.key) {
                return x.key < note.key;
            }
            return x.beat < from || x.beat <= note.beat;
        });
        if (next != order.end()) {
            const NoteSpan& later = notes[*next];
            if (later.channel == note.channel && later.key == note.key && later.beat <= end + slack) {
                successors[i] = *next;
            }
        }
    }
    return successors;
}

}  // namespace platform::midi
