// Ranges of beats of a pattern's track, edited in place and between patterns.
#include "midi/patterns/midi_pattern.h"
#include "tests/midi/patterns/pattern_test_support.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Lines;

// Pattern `one` is 8 beats long, with a controller at each whole beat 0 to
// 7; `other` is 4 beats long and empty.
struct PatternRegions : ::testing::Test {
    // Declared before the patterns, since members are built in this order and the lines printed
    // while the patterns are made have to be caught as well.
    test::PrintedLines lines;
    faults::FaultScope faults;
    std::shared_ptr<MIDIPattern> one = lengthOf(8.0, 8);
    std::shared_ptr<MIDIPattern> other = lengthOf(4.0, 0);

    // Drops what the set-up printed, so that the first take() of a test returns that test's lines
    // alone.
    PatternRegions() { lines.take(); }
    // The patterns are released here, not by the member destructors, so that the take() after them
    // also collects what their release prints.
    ~PatternRegions() override {
        one.reset();
        other.reset();
        lines.take();
    }

    // The events lie at beats 0 to events - 1 and carry their own number as value. The length is
    // set explicitly afterwards, so it does not depend on the last event and an empty pattern can
    // have one too.
    static std::shared_ptr<MIDIPattern> lengthOf(double beats, int events) {
        auto pattern = MIDISequence::make<MIDIPattern>();
        for (int i = 0; i < events; ++i) {
            test::addChannelMessage(pattern->musicTrack(), i, 0xB0, 7, static_cast<std::uint8_t>(i));
        }
        pattern->setTrackLength(pattern->musicTrack(), beats);
        return pattern;
    }
    // Gives the events' beats in the order the track holds them, so a comparison checks order and
    // duplicates as well as positions.
    static std::vector<double> times(const MIDIPattern& pattern) {
        std::vector<double> found;
        for (const auto& event : test::eventsOf(pattern.musicTrack())) {
            found.push_back(event.time);
        }
        return found;
    }
};

// check() changes its arguments in place. Both ends are first held to 0 and the length, then
// swapped if reversed, and last compared: 2 and -5 become 2 and 0, then 0 and 2. For 10 and 12
// both ends become 8, so the range is empty and refused, yet the caller's values have still been
// changed.
TEST_F(PatternRegions, ARangeIsBroughtIntoTheLengthAndIntoOrder) {
    const struct {
        double from, to;
        bool accepted;
        double checkedFrom, checkedTo;
        Lines printed;
    } cases[] = {
        {-1.0, 3.0, true, 0.0, 3.0, {"Warnung: Die Anfangsposition ist kleiner als 0.0."}},
        {6.0, 2.0, true, 2.0, 6.0, {"Warnung: Die Anfangsposition ist größer als die Endposition."}},
        {10.0,
         12.0,
         false,
         8.0,
         8.0,
         {"Warnung: Die Anfangsposition ist größer als die Länge 8.0.",
          "Warnung: Die Endposition ist größer als die Länge 8.0.",
          "Fehler: Die Anfangsposition ist gleich der Endposition."}},
        {3.0, 3.0, false, 3.0, 3.0, {"Fehler: Die Anfangsposition ist gleich der Endposition."}},
        {2.0,
         -5.0,
         true,
         0.0,
         2.0,
         {"Warnung: Die Endposition ist kleiner als 0.0.",
          "Warnung: Die Anfangsposition ist größer als die Endposition."}},
    };
    for (const auto& one_case : cases) {
        SCOPED_TRACE(one_case.from);
        double from = one_case.from;
        double to = one_case.to;
        EXPECT_EQ(one->check(from, to), one_case.accepted);
        EXPECT_EQ(from, one_case.checkedFrom);
        EXPECT_EQ(to, one_case.checkedTo);
        EXPECT_EQ(lines.take(), one_case.printed);
    }
    // With one argument, check() treats it as a target position. It holds the value to 0 and the
    // length and accepts it, since a single position has no empty range to refuse.
    double to = -2.0;
    EXPECT_TRUE(one->check(to));
    EXPECT_EQ(to, 0.0);
    to = 12.0;
    EXPECT_TRUE(one->check(to));
    EXPECT_EQ(to, 8.0);
    EXPECT_EQ(lines.take(),
              (Lines{"Warnung: Die Zielposition ist 0.0.", "Warnung: Die Zielposition ist kleiner die Länge 8.0."}));
}

TEST_F(PatternRegions, ClearingCuttingAndMovingWorkOnTheCheckedRange) {
    // The reversed range is swapped to 2 to 4. The start belongs to the range and the end does
    // not, so the events at 2 and 3 go while the one at 4 stays. Clearing leaves a gap.
    one->clearRange(4.0, 2.0);
    EXPECT_EQ(times(*one), (std::vector<double>{0, 1, 4, 5, 6, 7}));
    // Cutting closes the gap, unlike clearing: the event at 0 goes and each later one moves down a
    // beat, 4 to 3 and so on.
    one->cut(0.0, 1.0);
    EXPECT_EQ(times(*one), (std::vector<double>{0, 3, 4, 5, 6}));
    // The target is a move by so many beats, held to the length.
    one->move(0.0, 2.0, 20.0);
    // The shift of 20 is held to 8, so the event at 0 lands on beat 8. It is the one event in 0 to
    // 2, and the others keep their places.
    EXPECT_EQ(times(*one), (std::vector<double>{3, 4, 5, 6, 8}));
    EXPECT_EQ(lines.take(), (Lines{"Warnung: Die Anfangsposition ist größer als die Endposition.",
                                   "Warnung: Die Zielposition ist kleiner die Länge 8.0."}));
}

// With length 0 both ends of any range are brought to 0, so each of the three edits is refused as
// empty. Other warnings come with it, which is why the one error is counted instead of comparing
// all the lines.
TEST_F(PatternRegions, APatternOfNoLengthTakesNoRange) {
    const auto empty = lengthOf(0.0, 0);
    lines.take();
    empty->clearRange(0.0, 1.0);
    empty->cut(0.0, 1.0);
    empty->mergeTo(one);
    const Lines printed = lines.take();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "Fehler: Die Anfangsposition ist gleich der Endposition."), 3);
    EXPECT_EQ(times(*one).size(), 8u);
}

TEST_F(PatternRegions, CopiesAndMergesGoBetweenTwoPatterns) {
    // The events at 1 and 2 are placed relative to the start of the range, so they arrive at 0 and
    // 1.
    other->copyFrom(one, 1.0, 3.0, 0.0);
    EXPECT_EQ(times(*other), (std::vector<double>{0, 1}));
    one->copyTo(other, 0.0, 1.0, 1.0);  // inserted: what follows moves on
    EXPECT_EQ(times(*other), (std::vector<double>{0, 1, 2}));
    // A merge lays events over what is there and moves nothing: the one at 6 lands on 1.5, and the
    // event at 2 stays at 2.
    one->mergeTo(other, 6.0, 7.0, 1.5);
    EXPECT_EQ(times(*other), (std::vector<double>{0, 1, 1.5, 2}));
    other->mergeFrom(one, 7.0, 8.0, 9.0);  // the target held to the other's 4 beats
    EXPECT_EQ(times(*other), (std::vector<double>{0, 1, 1.5, 2, 4}));
    EXPECT_EQ(lines.take(), Lines{"Warnung: Die Zielposition ist kleiner die Länge 4.0."});

    // The whole of this pattern from 0 to the other's length, into the
    // shorter other; and all of the other into this one.
    const auto fresh = lengthOf(4.0, 0);
    // The end of the range is the partner's length, 4, so the events at 4 to 7 are left out.
    one->mergeTo(fresh);
    EXPECT_EQ(times(*fresh), (std::vector<double>{0, 1, 2, 3}));
    const auto longer = lengthOf(16.0, 0);
    lines.take();
    // The partner's 16 beats ask for more than this pattern has, so the end is held to 8 with a
    // warning and all eight events go across.
    one->mergeTo(longer);
    EXPECT_EQ(lines.take(), Lines{"Warnung: Die Endposition ist größer als die Länge 8.0."});
    EXPECT_EQ(times(*longer).size(), 8u);
    longer->clearRange(0.0, 16.0);
    longer->mergeFrom(fresh);
    EXPECT_EQ(times(*longer), (std::vector<double>{0, 1, 2, 3}));

    // Copied within one pattern.
    const auto self = lengthOf(4.0, 2);
    // Source and target are the same track: the event at 0 is copied in at 0, and the old ones
    // move from 0 and 1 to 1 and 2.
    self->copyFrom(self, 0.0, 1.0, 0.0);
    EXPECT_EQ(times(*self), (std::vector<double>{0, 1, 2}));
}

// Each of the six calls prints one line, and it is the same whether the absent partner was to give
// or to receive. The pattern itself keeps its eight events.
TEST_F(PatternRegions, AnAbsentPartnerIsNamed) {
    one->mergeFrom(nullptr);
    one->mergeTo(nullptr);
    one->mergeFrom(nullptr, 0.0, 1.0, 0.0);
    one->mergeTo(nullptr, 0.0, 1.0, 0.0);
    one->copyFrom(nullptr, 0.0, 1.0, 0.0);
    one->copyTo(nullptr, 0.0, 1.0, 0.0);
    EXPECT_EQ(lines.take(), Lines(6, "Fehler: Die Quell Spur ist undefiniert."));
    EXPECT_EQ(times(*one).size(), 8u);
}

// Copying in and copying out use the same platform call but print different lines, while both
// directions of a merge share one. The exact comparison also shows that the status code is not
// printed with them.
TEST_F(PatternRegions, APlatformRefusalPrintsTheOperationsLine) {
    const struct {
        faults::Call call;
        std::function<void()> edit;
        const char* line;
    } cases[] = {
        {faults::Call::MusicTrackClear, [&] { one->clearRange(0.0, 1.0); },
         "Fehler: Die Spur konnte nicht geleert werden."},
        {faults::Call::MusicTrackCut, [&] { one->cut(0.0, 1.0); },
         "Fehler: Die Events konnten nicht ausgeschnitten werden."},
        {faults::Call::MusicTrackMoveEvents, [&] { one->move(0.0, 1.0, 1.0); },
         "Fehler: Die Events konnten nicht verschoben werden."},
        {faults::Call::MusicTrackCopyInsert, [&] { one->copyFrom(other, 0.0, 1.0, 0.0); },
         "Fehler: Die Events konnten nicht in diese Spur eingefügt werden."},
        {faults::Call::MusicTrackCopyInsert, [&] { one->copyTo(other, 0.0, 1.0, 0.0); },
         "Fehler: Die Events konnten nicht in die andere Spur eingefügt werden."},
        {faults::Call::MusicTrackMerge, [&] { one->mergeFrom(other); },
         "Fehler: Die Spuren konnten nicht zusammengeführt werden."},
        {faults::Call::MusicTrackMerge, [&] { one->mergeTo(other, 0.0, 1.0, 0.0); },
         "Fehler: Die Spuren konnten nicht zusammengeführt werden."},
    };
    for (const auto& one_case : cases) {
        SCOPED_TRACE(one_case.line);
        // Set directly before the edit, so the refusal meets the call that the edit makes.
        faults::failNextCalls(one_case.call, -50);
        one_case.edit();
        EXPECT_EQ(lines.take(), Lines{one_case.line});
    }
    // No refused edit may leave a partial change, so the eight events are still there after the
    // whole list.
    EXPECT_EQ(times(*one).size(), 8u);
}

}  // namespace
}  // namespace zov
