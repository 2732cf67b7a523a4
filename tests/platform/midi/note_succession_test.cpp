// Which later note of a key begins where a note ends, as the lists of timed
// messages ask it: a note whose single-precision length ends a hair off the
// next note's start counts; a note that begins a tick off does not, for any
// length whose ticks single precision still tells apart.
#include "platform/midi/note_succession.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace platform::midi;

TEST(NoteSuccession, ANoteIsFollowedOnlyByANoteOfItsKeyThatBeginsWhereItEnds) {
    constexpr double kTick = 1.0 / 480.0;
    // A triplet eighth ends about 1e-8 beats after the next one begins.
    const auto third = static_cast<float>(160 * kTick);
    // 20,000 beats and a tick: single precision holds it to a thousandth of
    // a beat, under half a tick, so a note a tick away is told apart.
    const double longTicks = 20000.0 * 480.0 + 1.0;
    const auto longNote = static_cast<float>(longTicks * kTick);
    const struct {
        const char* name;
        NoteSpan next;
        std::size_t successor;  // of the first note
    } cases[] = {
        {"the next triplet", {0, 60, 160 * kTick, third}, 1},
        {"a tick later", {0, 60, 161 * kTick, third}, kNoSuccessor},
        {"a tick earlier", {0, 60, 159 * kTick, third}, kNoSuccessor},
        {"another key", {0, 61, 160 * kTick, third}, kNoSuccessor},
        {"another channel", {1, 60, 160 * kTick, third}, kNoSuccessor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<NoteSpan> notes{{0, 60, 0.0, third}, c.next};
        EXPECT_EQ(successorsAtEnd(notes)[0], c.successor);
    }
    const struct {
        const char* name;
        double nextTicks;
        std::size_t successor;
    } longCases[] = {
        {"where the long note ends", longTicks, 1},
        {"a tick before it ends", longTicks - 1.0, kNoSuccessor},
        {"a tick after it ends", longTicks + 1.0, kNoSuccessor},
    };
    for (const auto& c : longCases) {
        SCOPED_TRACE(c.name);
        const std::vector<NoteSpan> notes{{0, 60, 0.0, longNote}, {0, 60, c.nextTicks * kTick, 1.0f}};
        EXPECT_EQ(successorsAtEnd(notes)[0], c.successor);
    }
}

// Of notes that begin together, the first given follows; a note of no
// length, or of no finite length, is followed by none; a note that begins
// with the one that ends is no successor, however short that one is.
TEST(NoteSuccession, TheFirstOfNotesThatBeginTogetherFollowsAndOnlyALastingNoteIsFollowed) {
    const std::vector<NoteSpan> chain{{0, 60, 0.0, 0.5f}, {0, 60, 0.5, 0.0f}, {0, 60, 0.5, 0.5f}, {0, 60, 1.0, 0.5f}};
    EXPECT_EQ(successorsAtEnd(chain), (std::vector<std::size_t>{1, kNoSuccessor, 3, kNoSuccessor}));

    const std::vector<NoteSpan> together{{0, 60, 1000.0, 1e-13f}, {0, 60, 1000.0, 1e-13f}};
    EXPECT_EQ(successorsAtEnd(together), (std::vector<std::size_t>{kNoSuccessor, kNoSuccessor}));
}

}  // namespace
