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
// may end: a unit in the last place of the single-precision length (its
// rounding is half of one), and the double-precision beats around it. Far
// below a tick for any length under some thousands of beats, so notes that
// are apart in a file never count as following each other.
inline double noteEndSlack(double beat, float duration) noexcept {
    const float length = std::fabs(duration);
    const double unit = static_cast<double>(std::nextafter(length, std::numeric_limits<float>::infinity())) -
                        static_cast<double>(length);
    return unit + 4.0 * DBL_EPSILON * std::max(1.0, std::fabs(beat + static_cast<double>(duration)));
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
        auto next = std::lower_bound(order.begin(), order.end(), end - slack, [&](std::size_t a, double beat) {
            const NoteSpan& x = notes[a];
            if (x.channel != note.channel) {
                return x.channel < note.channel;
            }
            if (x.key != note.key) {
                return x.key < note.key;
            }
            return x.beat < beat;
        });
        for (; next != order.end(); ++next) {
            const NoteSpan& later = notes[*next];
            if (later.channel != note.channel || later.key != note.key || later.beat > end + slack) {
                break;
            }
            if (later.beat > note.beat) {
                successors[i] = *next;
                break;
            }
        }
    }
    return successors;
}

}  // namespace platform::midi
