// A one-track pattern: patterns written into its track with their
// properties, and the track saved and loaded.
#include "midi/patterns/midi_pattern.h"

#include "tests/midi/patterns/pattern_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Lines;

// Gives each test a new pattern with its printed lines already dropped. The lines are declared
// first so that they also catch what making the pattern prints.
struct MidiPattern : ::testing::Test {
    test::PrintedLines lines;
    faults::FaultScope faults;
    std::shared_ptr<MIDIPattern> one = MIDISequence::make<MIDIPattern>();

    MidiPattern() { lines.take(); }
    ~MidiPattern() override {
        one.reset();
        lines.take();
    }

    // Value has to be the type the platform keeps for this property, such as double for a length
    // or MusicTrackLoopInfo for a loop, because its size is passed along with a raw pointer. It
    // starts zeroed, so a refused read does not return garbage.
    template <typename Value>
    Value property(std::uint32_t id) const {
        Value value{};
        std::uint32_t size = sizeof value;
        EXPECT_EQ(MusicTrackGetProperty(one->musicTrack(), id, &value, &size), noErr);
        return value;
    }
    std::size_t eventCount() const { return test::eventsOf(one->musicTrack()).size(); }
};

// Event i lies at from + i on channel i, so a pattern with several events also spreads over
// several channels. Beats and bars keep their defaults, which come to a length of 4.
std::shared_ptr<PatternNode> patternOf(int events, double from = 0.0) {
    auto pattern = std::make_shared<PatternNode>();
    for (int i = 0; i < events; ++i) {
        pattern->addEvent(test::controller(from + i, static_cast<std::uint8_t>(i), 7, 1));
    }
    return pattern;
}

TEST_F(MidiPattern, APatternIsOneTrackAndNoNodeTree) {
    EXPECT_EQ(one->getSequenceNode(), nullptr);
    EXPECT_EQ(one->maxTracks(), 1);
    EXPECT_EQ(one->loadFlag(), 0u);
    ASSERT_NE(one->musicTrack(), nullptr);
    EXPECT_EQ(test::tracksOf(one->getMusicSequence()), std::vector<MusicTrack>{one->musicTrack()});
    const auto before = one->getMusicSequence();
    // The requested 16 tracks are ignored. The call makes a new sequence, again with one track, so
    // a handle fetched earlier no longer belongs to the pattern.
    one->create(16);
    EXPECT_NE(one->getMusicSequence(), before);
    EXPECT_EQ(test::tracksOf(one->getMusicSequence()).size(), 1u);
    // Any index gives the one track, so callers written for many tracks still reach it.
    EXPECT_EQ(one->getTrack(5), one->getTrack(0));
    EXPECT_EQ(one->getTrack(0), one->musicTrack());
    EXPECT_EQ(one->getSequenceNode(), nullptr);
}

TEST_F(MidiPattern, ThePatternsEventsAndLengthBecomeTheTracks) {
    const auto pattern = patternOf(3);
    pattern->setBeats(4);
    pattern->setBars(2);
    pattern->setLoop(true);
    // Channels 0 to 2, all into the one track; another track given changes
    // nothing.
    one->patternNodeToMusicTrack(pattern, test::newSequence(1).tracks[0]);
    EXPECT_EQ(eventCount(), 3u);
    // The length is beats times bars, 4 * 2, and does not follow from the three events.
    EXPECT_EQ(property<double>(kSequenceTrackProperty_TrackLength), 8.0);
    EXPECT_EQ(one->getLength(), 8.0);
    const auto loop = property<MusicTrackLoopInfo>(kSequenceTrackProperty_LoopInfo);
    // The loop is one beat longer than the pattern: 8 + 1. The same rule gives 0 + 1 for the empty
    // pattern below.
    EXPECT_EQ(loop.loopDuration, 9.0);
    EXPECT_EQ(loop.numberOfLoops, 0);

    // No beats and no events: no length, and a loop of one beat.
    const auto empty = patternOf(0);
    empty->setBeats(0);
    empty->setLoop(true);
    one->patternNodeToMusicTrack(empty, nullptr);
    // The three earlier events are gone, since writing a pattern empties the track first.
    EXPECT_EQ(eventCount(), 0u);
    EXPECT_EQ(one->getLength(), 0.0);
    EXPECT_EQ(property<MusicTrackLoopInfo>(kSequenceTrackProperty_LoopInfo).loopDuration, 1.0);
}

// Mute, solo and loop are written when true and skipped when false, so a later pattern cannot
// switch them off on the same track.
TEST_F(MidiPattern, WhatAPatternDoesNotSetStaysAsAnEarlierOneLeftIt) {
    const auto pattern = patternOf(1);
    pattern->setMute(true);
    pattern->setSolo(true);
    pattern->setLoop(true);
    pattern->setOffset(2.0);
    one->patternNodeToMusicTrack(pattern, nullptr);
    pattern->setMute(false);
    pattern->setSolo(false);
    pattern->setLoop(false);
    // A negative offset is skipped and the earlier 2.0 remains. Zero is the lowest value that is
    // written, as the third write shows.
    pattern->setOffset(-1.0);
    pattern->setBeats(2);
    one->patternNodeToMusicTrack(pattern, nullptr);
    EXPECT_TRUE(property<bool>(kSequenceTrackProperty_MuteStatus));
    EXPECT_TRUE(property<bool>(kSequenceTrackProperty_SoloStatus));
    // This is the loop of the first write, 4 + 1. Had the second write set one, its 2 beats would
    // have given 3.
    EXPECT_EQ(property<MusicTrackLoopInfo>(kSequenceTrackProperty_LoopInfo).loopDuration, 5.0);
    EXPECT_EQ(property<double>(kSequenceTrackProperty_OffsetTime), 2.0);
    pattern->setOffset(0.0);
    one->patternNodeToMusicTrack(pattern, nullptr);
    EXPECT_EQ(property<double>(kSequenceTrackProperty_OffsetTime), 0.0);

    auto solo = patternOf(1);
    // A new sequence brings a new track, which clears the properties left above. Without it the
    // mute check below would see the old value.
    one->create();
    solo->setSolo(true);
    one->patternNodeToMusicTrack(solo, nullptr);
    EXPECT_TRUE(property<bool>(kSequenceTrackProperty_SoloStatus));
    EXPECT_FALSE(property<bool>(kSequenceTrackProperty_MuteStatus));
}

// Everything is gathered in the one track: one event of the track node, two of the first pattern
// and three of the second. The loop of the first pattern holds for the whole track, and the
// second, which has none, does not take it away.
TEST_F(MidiPattern, ATrackNodeGivesItsOwnEventsAndEveryPatterns) {
    auto track = std::make_shared<TrackNode>();
    track->addEvent(test::controller(0.5, 0, 1, 1));
    const auto a = patternOf(2, 1.0);
    a->setLoop(true);
    const auto b = patternOf(3, 4.0);
    track->addPattern(a);
    track->addPattern(b);
    one->trackNodeToMusicTrack(track, nullptr);
    EXPECT_EQ(eventCount(), 6u);
    EXPECT_EQ(property<MusicTrackLoopInfo>(kSequenceTrackProperty_LoopInfo).loopDuration, 5.0);

    // Written again, it replaces what was there.
    one->trackNodeToMusicSequence(track);
    // Six and not twelve: the second write replaces the events and does not add to them.
    EXPECT_EQ(eventCount(), 6u);
    one->trackNodeToMusicTrack(std::make_shared<TrackNode>(), nullptr);
    EXPECT_EQ(eventCount(), 0u);
}

// Writing to the track checks its source before emptying anything, so the two events survive a
// null. Writing to the sequence empties the track first, so there a null pattern loses them.
TEST_F(MidiPattern, MissingPiecesAreNamedAndLeaveTheTrackAlone) {
    one->patternNodeToMusicTrack(patternOf(2), nullptr);
    lines.take();
    one->patternNodeToMusicTrack(nullptr, nullptr);
    one->trackNodeToMusicTrack(nullptr, nullptr);
    EXPECT_EQ(eventCount(), 2u);
    EXPECT_EQ(lines.take(),
              (Lines{"Fehler: Das Quell Pattern ist undefiniert.", "Fehler: Die Quell Spur ist undefiniert."}));
    // Emptied first, then the missing pattern named.
    one->patternNodeToMusicSequence(nullptr);
    EXPECT_EQ(eventCount(), 0u);
    EXPECT_EQ(lines.take(), Lines{"Fehler: Das Quell Pattern ist undefiniert."});

    // The handle is kept so that the pattern gets its track back before the fixture releases it.
    const MusicTrack kept = one->musicTrack();
    one->setMusicTrack(nullptr);
    one->patternNodeToMusicTrack(patternOf(1), nullptr);
    EXPECT_EQ(one->getLength(), 0.0);
    Lines printed = lines.take();
    // The order matters here: the write reports the missing track first, and the lines of
    // getLength() follow. The second check is looser because other lines may stand between them.
    EXPECT_EQ(printed.front(), "Fehler: Die Ziel Spur ist undefiniert.");
    EXPECT_TRUE(test::hasLine(printed, "Die Länge der Spur konnte nicht ermittelt werden."));
    one->setMusicTrack(kept);
}

// The step that is refused decides what remains: without a new sequence the old one stays in use,
// but without a new track the pattern has none at all.
TEST_F(MidiPattern, PlatformRefusalsArePrinted) {
    const auto sequence = one->getMusicSequence();
    faults::failNextCalls(faults::Call::NewMusicSequence, -50);
    one->create();
    EXPECT_EQ(one->getMusicSequence(), sequence);
    EXPECT_EQ(lines.take(), (Lines{"51 Fehler: -50. ", "Es konnte keine Sequenz erzeugt werden."}));
    faults::failNextCalls(faults::Call::MusicSequenceNewTrack, -50);
    one->create();
    EXPECT_EQ(one->musicTrack(), nullptr);
    EXPECT_EQ(lines.take(), Lines{"Fehler: Die interne Spur konnte nicht erzeugt werden. : -50"});
    // Gives the pattern a track again, so that the failure below comes from the refused read and
    // not from a missing track.
    one->create();
    faults::failNextCalls(faults::Call::MusicTrackGetProperty, -10858);
    // A failed read gives 0.0, the same as a pattern of no length. The printed line is what tells
    // them apart.
    EXPECT_EQ(one->getLength(), 0.0);
    EXPECT_EQ(lines.take(), (Lines{"83 Fehler: -10858. ", "Die Länge der Spur konnte nicht ermittelt werden."}));
}

TEST_F(MidiPattern, AFreshPatternSavesItsTrackAndLoadsIntoATreeOfItsOwn) {
    test::TempDir folder;
    const auto url = platform::foundation::URL::fileURL((folder / "pattern.mid").string());
    test::addChannelMessage(one->musicTrack(), 1.0, 0xB3, 7, 99);
    one->saveToFile(url);
    // A fresh pattern has no node tree, so saving names it as missing, but the track is still
    // written as it stands. The load below finds its event.
    EXPECT_TRUE(test::hasLine(lines.take(), "Fehler: Die Quell Sequenz ist undefiniert."));

    const auto loaded = MIDISequence::make<MIDIPattern>();
    loaded->loadFromFile(url);
    // Loading builds the tree that the fresh pattern lacked. The check stops the test here because
    // the next line goes through the pointer.
    ASSERT_NE(loaded->getSequenceNode(), nullptr);
    const auto& nodes = loaded->getSequenceNode()->tracks().front()->events();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<MidiControllerEvent>(nodes[0])->value(), 99);
    // From now on the pattern works on the loaded track: an edit reaches
    // the next save.
    EXPECT_EQ(test::tracksOf(loaded->getMusicSequence()).front(), loaded->musicTrack());
    // The edit is made in the tree alone. Saving writes the tree's first track node over the
    // loaded track, so the event loaded from the file must not come back.
    loaded->getSequenceNode()->tracks().front()->clearEvents();
    loaded->saveToFile(url);
    const auto reloaded = MIDISequence::make<MIDIPattern>();
    reloaded->loadFromFile(url);
    EXPECT_TRUE(reloaded->getSequenceNode()->tracks().front()->isEmpty());
    lines.take();
}

// Once a tree is set, its first track node replaces the pattern's track on saving. The event at
// 3.0 in the second node is therefore missing after the load, and the one at 2.0 keeps its
// position and its channel 4.
TEST_F(MidiPattern, ThePatternOfTheTreeIsWhatIsSaved) {
    test::TempDir folder;
    const auto url = platform::foundation::URL::fileURL((folder / "tree.mid").string());
    auto tree = SequenceNode::create(2);
    tree->tracks()[0]->addEvent(test::controller(2.0, 4, 1, 2));
    tree->tracks()[1]->addEvent(test::controller(3.0, 4, 1, 2));  // only the first track node counts
    one->setSequenceNode(tree);
    one->saveToFile(url);
    const auto loaded = MIDISequence::make<MIDIPattern>();
    loaded->loadFromFile(url);
    const auto& nodes = loaded->getSequenceNode()->tracks().front()->events();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->position(), 2.0);
    EXPECT_EQ(nodes[0]->channel(), 4);
    lines.take();
}

}  // namespace
}  // namespace zov
