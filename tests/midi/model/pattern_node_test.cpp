/*
 * Checks how pattern and track nodes keep their children: the identifiers they hand out, the back
 * references they set, lookup and removal, and the printed dump. The fixture supplies a sequence,
 * its track 0 and a pattern that belongs to no track until a test adds it. Tests then add nodes
 * and read the effect back through the lists, the nodes and the static counters. The identifier
 * counter is shared by all containers, so expected identifiers depend on the exact order of the
 * additions. The pattern count is shared too, so it is compared with a reading taken earlier in
 * the same test.
 */
#include "midi/model/pattern_node.h"

#include "midi/model/channel_voice_events.h"
#include "midi/model/sequence_node.h"
#include "midi/model/track_node.h"
#include "tests/midi/model/node_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace zov;
using zov::test::Lines;
using zov::test::PrintedLines;

// Every test starts a new tree, which restarts the identifiers at 1.
class PatternNodeTest : public testing::Test {
protected:
    // Must stay declared before track_, since members are initialized in declaration order and
    // track_ is fetched from this sequence.
    std::shared_ptr<SequenceNode> sequence_ = SequenceNode::create();
    std::shared_ptr<PatternNode> pattern_ = std::make_shared<PatternNode>();
    std::shared_ptr<TrackNode> track_ = sequence_->getTrack(0);
};

// The counter holds the next identifier to give out: after the track takes 1 and the pattern takes
// 2, it stands at 3.
TEST_F(PatternNodeTest, IdentifiersCountAcrossEveryContainer) {
    const auto first = std::make_shared<MidiNoteEvent>();
    const auto second = std::make_shared<MidiNoteEvent>();
    EXPECT_EQ(track_->addEvent(first), 1);
    EXPECT_EQ(pattern_->addEvent(second), 2);
    EXPECT_EQ(first->uid(), 1);
    EXPECT_EQ(SequenceNode::counter(), 3);

    // A track sets the event's track, a pattern its pattern; nothing else.
    EXPECT_EQ(first->track(), track_);
    EXPECT_EQ(first->pattern(), nullptr);
    EXPECT_EQ(second->pattern(), pattern_);
    EXPECT_EQ(second->track(), nullptr);
}

// The list holds pointers, so one node can fill two entries. Each addition overwrites the node's
// uid, which therefore ends at 2, the value from the second call.
TEST_F(PatternNodeTest, AddingTwiceMakesTwoEntriesOfOneNode) {
    const auto node = std::make_shared<EventNode>();
    EXPECT_EQ(pattern_->addEvent(node), 1);
    EXPECT_EQ(pattern_->addEvent(node), 2);
    ASSERT_EQ(pattern_->getEventCount(), 2);
    EXPECT_EQ(pattern_->eventChildAtIndex(0), pattern_->eventChildAtIndex(1));
    EXPECT_EQ(node->uid(), 2);

    // The first uid is gone: the lookup answers with a new, unattached node.
    const auto missing = pattern_->getEvent(1);
    // A miss is not reported as null, so callers have to recognize it by the uid -1 of the node
    // they get.
    EXPECT_NE(missing, node);
    EXPECT_EQ(missing->uid(), -1);
    EXPECT_EQ(pattern_->eventChildWithUID(2), node);

    // Removal by identity takes the first entry only and leaves the node's
    // identifier and back reference as they were.
    EXPECT_TRUE(pattern_->removeEvent(node));
    EXPECT_EQ(pattern_->getEventCount(), 1);
    EXPECT_EQ(node->uid(), 2);
    EXPECT_EQ(node->pattern(), pattern_);
}

// Failed lookups and removals must leave the list as it was: getEvent hands back a placeholder but
// does not add it, and the removals answer false.
TEST_F(PatternNodeTest, LookupsAndRemovalsByKey) {
    EXPECT_EQ(pattern_->getEvent(7)->uid(), -1);
    EXPECT_EQ(pattern_->getEventCount(), 0);
    EXPECT_FALSE(pattern_->removeEventWithUID(7));
    EXPECT_FALSE(pattern_->removeEvent(std::make_shared<EventNode>()));

    // The misses above drew no identifiers, so a receives 1 and b receives 2.
    const auto a = std::make_shared<EventNode>();
    const auto b = std::make_shared<EventNode>();
    pattern_->addEvent(a);
    pattern_->addEvent(b);
    EXPECT_EQ(pattern_->getEvent(2), b);
    EXPECT_TRUE(pattern_->removeEventWithUID(1));
    EXPECT_EQ(pattern_->eventChildren(), PatternNode::Events{b});
    EXPECT_EQ(a->pattern(), pattern_);
}

// Bad indexes give null on reading and do nothing on removal, for events and patterns alike.
TEST_F(PatternNodeTest, IndexOperationsIgnorePositionsOutsideTheList) {
    const auto a = std::make_shared<EventNode>();
    const auto b = std::make_shared<EventNode>();
    track_->addEvent(a);
    track_->addEvent(b);
    track_->addPattern(pattern_);
    // The value 2 is one past the last of the two events and also beyond the single pattern. The
    // two 64-bit extremes would expose a bounds check that narrows the index or overflows.
    for (const std::int64_t index : {std::int64_t{-1}, std::int64_t{2}, std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(track_->eventChildAtIndex(index), nullptr);
        EXPECT_EQ(track_->patternChildAtIndex(index), nullptr);
        track_->removeEventAtIndex(index);
        track_->removePatternAtIndex(index);
        EXPECT_EQ(track_->getEventCount(), 2);
        EXPECT_EQ(track_->getPatternCount(), 1);
    }
    EXPECT_EQ(track_->eventChildAtIndex(1), b);
    // Removal shifts the later entries down, so b, which was at index 1, is now the whole list.
    track_->removeEventAtIndex(0);
    EXPECT_EQ(track_->eventChildren(), PatternNode::Events{b});
    EXPECT_EQ(track_->patternChildAtIndex(0), pattern_);
    track_->removePatternAtIndex(0);
    EXPECT_EQ(track_->getPatternCount(), 0);
}

// Lists fetched before the additions stay empty; only a new call shows the added event. Code that
// holds such a list has to fetch it again after a change.
TEST_F(PatternNodeTest, ChildListsAreSnapshots) {
    const auto node = std::make_shared<EventNode>();
    const auto events = track_->eventChildren();
    const auto patterns = track_->patternChildren();
    track_->addEvent(node);
    track_->addPattern(pattern_);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(patterns.empty());
    EXPECT_EQ(track_->eventChildren().size(), 1u);
}

// A failed pattern lookup constructs a real PatternNode, so it raises the count by one although
// the track still holds no pattern and the new one has no track.
TEST_F(PatternNodeTest, PatternLookupMissesMakeANewCountedPattern) {
    const std::uint16_t before = PatternNode::patternCount();
    const auto missing = track_->getPattern(3);
    EXPECT_EQ(PatternNode::patternCount(), before + 1);
    EXPECT_EQ(track_->getPatternCount(), 0);
    EXPECT_EQ(missing->track(), nullptr);
    EXPECT_NE(track_->patternChildWithUID(3), missing);

    // Two patterns with the default id 0: the first wins lookups and removal.
    const auto second = std::make_shared<PatternNode>();
    track_->addPattern(pattern_);
    track_->addPattern(second);
    // Both patterns carry id 0, so the id alone cannot tell them apart. Removing by id drops
    // pattern_ and leaves second, which is why removing pattern_ by identity then fails.
    EXPECT_EQ(track_->getPattern(0), pattern_);
    EXPECT_TRUE(track_->removePatternWithID(0));
    EXPECT_EQ(track_->patternChildren(), TrackNode::Patterns{second});
    EXPECT_FALSE(track_->removePatternWithID(9));
    EXPECT_FALSE(track_->removePattern(pattern_));
    EXPECT_TRUE(track_->removePattern(second));
}

// A track is built on a pattern, and constructing one must raise the count by 1, not once for each
// level of the class. It also replaces the pattern's default text and name with its own.
TEST_F(PatternNodeTest, ATrackNodeCountsOnceAndNamesItselfAsATrack) {
    const std::uint16_t before = PatternNode::patternCount();
    const auto track = std::make_shared<TrackNode>();
    EXPECT_EQ(PatternNode::patternCount(), before + 1);
    EXPECT_EQ(track->text(), "Spur Beschreibung");
    EXPECT_EQ(track->name(), "Spur Name");
    EXPECT_EQ(pattern_->text(), "Pattern Beschreibung");
    EXPECT_EQ(pattern_->name(), "Pattern Name");
    EXPECT_EQ(pattern_->deviceName(), "Geraete Name");
    EXPECT_EQ(pattern_->cue(), "Abspielmarke");
}

// The count is 16 bits wide, so 65536 constructions are exactly one full cycle and bring it back
// to its starting value. The loop index is an int because a 16-bit one could never reach the
// limit.
TEST_F(PatternNodeTest, ThePatternCountWrapsAfterSixtyFiveThousand) {
    const std::uint16_t before = PatternNode::patternCount();
    for (int i = 0; i < 65536; ++i) {
        PatternNode counted;
    }
    EXPECT_EQ(PatternNode::patternCount(), before);
}

// The largest value is still handed out, and the counter then moves on to the smallest. Plain
// signed overflow would be undefined behavior in C++, so the step has to wrap in a defined way.
TEST_F(PatternNodeTest, TheIdentifierCounterWrapsInsteadOfOverflowing) {
    SequenceNode::setCounter(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(pattern_->addEvent(std::make_shared<EventNode>()), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(SequenceNode::counter(), std::numeric_limits<std::int64_t>::min());
}

// The note is added while the pattern has no track, so its track link can only come from
// addPattern passing the track on to events already present. The identifiers run: note 1, pattern
// addition 2, next event 3.
TEST_F(PatternNodeTest, AddingAPatternAttachesItAndItsEvents) {
    const auto note = std::make_shared<MidiNoteEvent>();
    pattern_->addEvent(note);
    EXPECT_EQ(track_->addPattern(pattern_), 0);
    EXPECT_EQ(pattern_->track(), track_);
    EXPECT_EQ(pattern_->sequence(), sequence_);
    EXPECT_EQ(note->track(), track_);
    EXPECT_EQ(note->pattern(), pattern_);
    // The addition draws an identifier that nothing receives.
    EXPECT_EQ(track_->addEvent(std::make_shared<EventNode>()), 3);
    // A track's patterns are not its events.
    EXPECT_EQ(track_->eventChildren().size(), 1u);
}

// A track that holds a pattern but no events of its own still counts as empty.
TEST_F(PatternNodeTest, IsEmptyCountsEventsOnly) {
    track_->addPattern(pattern_);
    EXPECT_TRUE(track_->isEmpty());
    track_->addEvent(std::make_shared<EventNode>());
    EXPECT_FALSE(track_->isEmpty());
}

// Channel, name and the link to the sequence are set to recognizable values or known beforehand,
// so a clear that reset the whole node would show here.
TEST_F(PatternNodeTest, ClearingEmptiesTheListsOnly) {
    track_->setChannel(9);
    track_->setName("Bass");
    track_->addEvent(std::make_shared<EventNode>());
    track_->addPattern(pattern_);
    track_->clear();
    EXPECT_EQ(track_->getEventCount(), 0);
    EXPECT_EQ(track_->getPatternCount(), 0);
    EXPECT_EQ(track_->channel(), 9);
    EXPECT_EQ(track_->name(), "Bass");
    EXPECT_EQ(track_->sequence(), sequence_);
    EXPECT_FALSE(track_->isTempoTrack());
    // The removed pattern keeps its link to the track.
    EXPECT_EQ(pattern_->track(), track_);
}

TEST_F(PatternNodeTest, AFreshPatternDumpsItsAttributes) {
    PrintedLines printed;
    pattern_->dumpout();
    EXPECT_EQ(printed.take(), (Lines{"\tsequence: nil.", "\ttrack: nil.", "\tid: 0.", "\tchannel: 0.",
                                     "\toffset: 0.0.", "\tbars: 1.", "\tbeats: 4.", "\tloop: false.",
                                     "\tmute: false.", "\tsolo: false.", "", "\tDie Anzahl der Events ist 0.",
                                     "\tEvents:"}));
}

// A track prints fewer attributes than a plain pattern, adds the tempo flag, and closes with a
// second list for its patterns.
TEST_F(PatternNodeTest, AFreshTrackDumpsItsLists) {
    PrintedLines printed;
    std::make_shared<TrackNode>()->dumpout();
    EXPECT_EQ(printed.take(), (Lines{"\tsequence: nil.", "\tisTempoTrack: false.", "\tchannel: 0.", "",
                                     "\tDie Anzahl der Events ist 0.", "\tEvents:", "",
                                     "\tDie Anzahl der Patterns ist 0.", "\tPatterns:"}));
}

// The track holds a tempo event directly and a note through pattern_. Nested event details are not
// printed under their headings but held back until the headings of the whole tree are out.
TEST_F(PatternNodeTest, EventLinesFollowAllDirectLinesOfADump) {
    PrintedLines printed;
    const auto tempo = std::make_shared<TempoEvent>();
    pattern_->addEvent(std::make_shared<MidiNoteEvent>());
    track_->addEvent(tempo);
    track_->addPattern(pattern_);
    pattern_->setOffset(0.25);

    track_->dumpout();
    const Lines lines = printed.take();
    // Indexes 0 to 12 are the track's own lines up to the pattern heading. The pattern's 13
    // attribute and list lines fill 13 to 25, and its one event heading stands at 27, which makes
    // 28.
    const Lines direct(lines.begin(), lines.begin() + 28);
    EXPECT_THAT(direct[0], testing::MatchesRegex("\tsequence: Optional\\(" +
                                                 test::identityPattern("SequenceNode") + "\\)\\."));
    EXPECT_EQ(direct[4], "\tDie Anzahl der Events ist 1.");
    EXPECT_EQ(direct[7], "\t\tEvent " + identityText(*tempo) + ":");
    EXPECT_EQ(direct[9], "\tDie Anzahl der Patterns ist 1.");
    EXPECT_EQ(direct[12], "\t\tPattern " + identityText(*pattern_) + ":");
    EXPECT_EQ(direct[13], "\tsequence: Optional(" + identityText(*sequence_) + ").");
    EXPECT_EQ(direct[14], "\ttrack: Optional(" + identityText(*track_) + ").");
    EXPECT_EQ(direct[17], "\toffset: 0.25.");
    EXPECT_EQ(direct[27], "\t\tEvent " + identityText(*pattern_->eventChildAtIndex(0)) + ":");
    // Then the queued lines of both events: the tempo node's 8, the note's 11.
    ASSERT_EQ(lines.size(), 28u + 8u + 11u);
    // The tempo event sits directly in the track, so its pattern is nil. Its 8 lines take 28 to
    // 35, so the note starts at 36 and names pattern_.
    EXPECT_EQ(lines[28], "\t\tpattern: nil.");
    EXPECT_EQ(lines[35], "\t\tvalue: 120.0.");
    EXPECT_EQ(lines[36], "\t\tpattern: Optional(" + identityText(*pattern_) + ").");
}

}  // namespace
