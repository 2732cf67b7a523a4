/*
 * Checks how a track picks events out of its list by kind, number, position and class. The fixture
 * fills track 0 with five notes and six other events, and the queries must return the matches in
 * the order of addition. Several events share the number 7 or the position 1.0, so a query that
 * tests too little returns too much.
 */
#include "midi/model/channel_voice_events.h"
#include "midi/model/meta_events.h"
#include "midi/model/pattern_node.h"
#include "midi/model/sequence_node.h"
#include "midi/model/user_events.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;

std::vector<int> numbers(const std::vector<std::shared_ptr<MidiNoteEvent>>& notes) {
    std::vector<int> result;
    for (const auto& note : notes) {
        result.push_back(note->number());
    }
    return result;
}

class SelectionTest : public testing::Test {
protected:
    void SetUp() override {
        // The position is number - 59, which gives beats 0, 1, 7, 13 and 14, and number % 3 gives
        // channels 2, 0, 0, 0 and 1.
        for (const int number : {59, 60, 66, 72, 73}) {
            // Notes on several channels, positions one beat apart.
            track_->addEvent(std::make_shared<MidiNoteEvent>(number - 59.0, 0.5f, number % 3, number, 100, 0));
        }
        track_->addEvent(controller7_);
        track_->addEvent(std::make_shared<MidiControllerEvent>(1.0, 0, 10, 64));
        // This event and the program change below also carry a 7, but they must not turn up as
        // controller 7.
        track_->addEvent(std::make_shared<MidiPolyPressureEvent>(1.0, 0, 7, 7));
        track_->addEvent(std::make_shared<MidiProgramChangeEvent>(1.0, 0, 7));
        track_->addEvent(std::make_shared<MetaTextEvent>(0.0, "x"));
        track_->addEvent(std::make_shared<SystemExclusiveEvent>());
    }

    std::shared_ptr<SequenceNode> sequence_ = SequenceNode::create();
    std::shared_ptr<TrackNode> track_ = sequence_->getTrack(0);
    // Kept as a member so that a test can check that the query returns this very node.
    std::shared_ptr<MidiControllerEvent> controller7_ = std::make_shared<MidiControllerEvent>(0.0, 0, 7, 100);
};

TEST_F(SelectionTest, NotesComeInTheOrderTheyWereAdded) {
    EXPECT_EQ(numbers(track_->getNotes()), (std::vector<int>{59, 60, 66, 72, 73}));
}

// The upper bound comes first. With the arguments swapped, no number fits and the result is empty.
TEST_F(SelectionTest, NoteRangesIncludeBothBounds) {
    EXPECT_EQ(numbers(track_->getNotesInRange(72, 60)), (std::vector<int>{60, 66, 72}));
    EXPECT_EQ(numbers(track_->getNotesInRange(60, 60)), (std::vector<int>{60}));
    EXPECT_TRUE(track_->getNotesInRange(60, 72).empty());
}

TEST_F(SelectionTest, ControllersMatchByNumberAndKindOnly) {
    const auto controllers = track_->getControllers(7);
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0], controller7_);
    EXPECT_EQ(track_->getControllers(10).size(), 1u);
    EXPECT_TRUE(track_->getControllers(60).empty());
}

// The begin is included and the end is not: from 1.0 to 13.0 the note at 13 is left out, while a
// begin of 13.0 without an end keeps it.
TEST_F(SelectionTest, PositionsSelectFromBeginUpToEnd) {
    // Notes sit at beats 0, 1, 7, 13 and 14.
    EXPECT_EQ(numbers(track_->getNotes(1.0, 13.0)), (std::vector<int>{60, 66}));
    EXPECT_EQ(numbers(track_->getNotesInRange(127, 0, 13.0)), (std::vector<int>{72, 73}));
    EXPECT_TRUE(track_->getControllers(7, 0.5).empty());
}

// No plain EventNode was added, so all 11 hits, five notes and six others, are found through their
// base class.
TEST_F(SelectionTest, ClassesIncludeTheirSubclasses) {
    EXPECT_EQ(track_->getElementsOfClass<UserEvent>().size(), 2u);
    EXPECT_EQ(track_->getElementsOfClass<MetaEvent>().size(), 1u);
    EXPECT_EQ(track_->getElementsOfClass<EventNode>().size(), 11u);
    EXPECT_TRUE(track_->getElementsOfClass<TempoEvent>().empty());
}

TEST_F(SelectionTest, AnEmptyPatternSelectsNothing) {
    const PatternNode empty;
    EXPECT_TRUE(empty.getNotes().empty());
    EXPECT_TRUE(empty.getNotesInRange(127, 0).empty());
    EXPECT_TRUE(empty.getControllers(7).empty());
}

}  // namespace
