// The song of a pattern sequence: sections of sixteen channel patterns, grown,
// cleared and deleted, and single patterns replaced and cleared.
#include "tests/midi/patterns/pattern_test_support.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using test::Lines;

// Tests compare these strings whole with the lines the song prints, so a change of wording there
// must be repeated here. kGrowing is a warning after which the call carries on, while the three
// errors go with calls that are refused. kNoSection comes from setting or clearing a single
// pattern, kIndexPastSections from deleting or clearing a whole section.
const char* const kGrowing = "Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.";
const char* const kNoSection = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Sektionen.";
const char* const kNoChannel = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.";
const char* const kIndexPastSections = "Fehler: Die Anzahl der Sektionen ist kleiner als der Index.";

using PatternSections = test::SongFixture;

TEST_F(PatternSections, ANewSongIsOneSectionWrittenIntoOneTrack) {
    EXPECT_EQ(song->maxTracks(), 10000);
    EXPECT_EQ(song->loadFlag(), 0u);
    ASSERT_EQ(song->sections().size(), 1u);
    const auto& patterns = song->sections()[0]->patterns();
    ASSERT_EQ(patterns.size(), 16u);
    // The tags stand first, then the name.
    const auto events = patterns[0]->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaChannelPrefixEvent>(events[0])->getPrefix(), 0);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaSequenceNumberEvent>(events[1])->getSequenceNumber(), 0);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaTrackNameEvent>(events[2])->getText(), "New Pattern");
    for (std::size_t channel = 1; channel < 16; ++channel) {
        EXPECT_TRUE(patterns[channel]->isEmpty()) << channel;
    }
    ASSERT_EQ(tracks().size(), 1u);
    // The link of a written pattern is the handle of its track. The other fifteen patterns are
    // empty, and the song has just this one track.
    EXPECT_EQ(test::linkOf(*patterns[0]), tracks()[0]);
    EXPECT_EQ(song->currentPattern(), nullptr);
}

TEST_F(PatternSections, AskingForAPatternGrowsTheSongToItsSection) {
    // The fixture makes the song before the delegate is set, so the first section is missing from
    // the recorded calls.
    song->setPattern_delegate(sections);
    // Section indexes start at 0, so index 3 needs four sections. One exists and three are added,
    // and the delegate hears the new count after each: 2, 3, 4. The warning is printed once for
    // the whole growth, not once per section.
    const auto asked = song->getPattern(3, 2);
    ASSERT_EQ(song->sections().size(), 4u);
    EXPECT_EQ(asked, pattern(3, 2));
    EXPECT_EQ(sections->created, (std::vector<std::uint16_t>{2, 3, 4}));
    EXPECT_EQ(lines.take(), Lines{kGrowing});

    EXPECT_EQ(song->getPattern(3, 15), pattern(3, 15));
    EXPECT_EQ(song->getPattern(3, 16), nullptr);
    EXPECT_EQ(lines.take(), Lines{kNoChannel});
    EXPECT_EQ(song->sections().size(), 4u);

    // A bad channel still grows the song.
    EXPECT_EQ(song->getPattern(5, 20), nullptr);
    EXPECT_EQ(lines.take(), (Lines{kGrowing, kNoChannel}));
    EXPECT_EQ(song->sections().size(), 6u);

    // A 16-bit count of sections cannot report a 65536th.
    EXPECT_EQ(song->getPattern(65535, 0), nullptr);
    EXPECT_EQ(lines.take(), (Lines{kGrowing, "Fehler: Die Anzahl der Sektionen kann nicht über 65535 wachsen."}));
    EXPECT_EQ(song->sections().size(), 6u);
}

TEST_F(PatternSections, DeletingASectionDisposesOfItsTracksAndMovesTheRestDown) {
    song->setPattern_delegate(sections);
    song->createSection();
    EXPECT_EQ(sections->created, (std::vector<std::uint16_t>{2}));
    const auto second = song->sections()[1];

    // With two sections the valid indexes are 0 and 1, so an index equal to the count is already
    // refused, and the delegate is not told.
    song->deleteSection(2);
    EXPECT_EQ(lines.take(), Lines{kIndexPastSections});
    EXPECT_TRUE(sections->deleted.empty());

    // The pattern is held here because after the deletion index 0 means the former second section.
    const auto first = pattern(0, 0);
    song->deleteSection(0);
    EXPECT_EQ(sections->deleted, (std::vector<std::uint16_t>{0}));
    ASSERT_EQ(song->sections().size(), 1u);
    EXPECT_EQ(song->sections()[0], second);
    EXPECT_TRUE(first->isEmpty());
    EXPECT_FALSE(first->link().has_value());
    EXPECT_TRUE(tracks().empty());
}

TEST_F(PatternSections, ClearingAllSectionsLeavesOneFreshSection) {
    // Growing to three sections before the delegate is set keeps that growth out of the record.
    song->getPattern(2, 0);
    song->setPattern_delegate(sections);
    lines.take();
    song->clearAllSections();
    // Sections go from the last to the first, so each reported index is valid when its section is
    // removed. The 1 recorded as created is the count after the fresh section is added.
    EXPECT_EQ(sections->deleted, (std::vector<std::uint16_t>{2, 1, 0}));
    EXPECT_EQ(sections->created, (std::vector<std::uint16_t>{1}));
    ASSERT_EQ(song->sections().size(), 1u);
    const auto events = pattern(0, 0)->events();
    // Unlike the first pattern of a new song, which has three events and a track, this one has
    // only its name and no track.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaTrackNameEvent>(events[0])->getText(), "New Pattern");
    EXPECT_FALSE(pattern(0, 0)->link().has_value());
    EXPECT_TRUE(tracks().empty());
}

TEST_F(PatternSections, ClearingASectionEmptiesEveryPatternAndKeepsTheSection) {
    // Clearing a section empties this pattern although it has no link, whereas clearPattern leaves
    // such a pattern alone.
    pattern(0, 7)->addEvent(test::controller(1.0, 7, 1, 2));  // never written: no track
    song->clearSection(0);
    EXPECT_TRUE(tracks().empty());
    for (const auto& one : song->sections()[0]->patterns()) {
        EXPECT_TRUE(one->isEmpty());
        EXPECT_FALSE(one->link().has_value());
    }
    song->clearSection(1);
    EXPECT_EQ(lines.take(), Lines{kIndexPastSections});
}

TEST_F(PatternSections, APatternPutInReplacesTheOldOneAndItsTrack) {
    const auto old = pattern(0, 0);
    // Each of these three calls breaks one precondition: a pattern that is not null, an existing
    // section, and a channel below 16. The old pattern must survive them all.
    song->setPattern(nullptr, 0, 0);
    song->setPattern(std::make_shared<PatternNode>(), 1, 0);
    song->setPattern(std::make_shared<PatternNode>(), 0, 16);
    EXPECT_EQ(lines.take(), (Lines{"Warnung: Das Pattern ist undefiniert.", kNoSection, kNoChannel}));
    EXPECT_EQ(pattern(0, 0), old);

    const auto fresh = std::make_shared<PatternNode>();
    // The event's channel 3 differs from the slot's channel 0 on purpose: the pattern goes in as
    // it is, with its one event and its offset, and no tags are added.
    fresh->addEvent(test::controller(2.0, 3, 4, 5));
    fresh->setOffset(9.0);
    song->setPattern(fresh, 0, 0);
    EXPECT_EQ(pattern(0, 0), fresh);
    EXPECT_EQ(fresh->getEventCount(), 1);
    EXPECT_EQ(fresh->offset(), 9.0);
    EXPECT_TRUE(old->isEmpty());
    EXPECT_FALSE(old->link().has_value());
    // The old track is gone and the new pattern gets none, since putting a pattern in does not
    // write it to a track.
    EXPECT_TRUE(tracks().empty());
}

TEST_F(PatternSections, ClearingAPatternEmptiesItOnlyWithItsTrack) {
    const auto unwritten = pattern(0, 4);
    unwritten->addEvent(test::controller(1.0, 4, 1, 1));
    // Without a track the call does nothing and prints nothing, so the event stays.
    song->clearPattern(0, 4);
    EXPECT_EQ(unwritten->getEventCount(), 1);

    song->clearPattern(0, 0);
    EXPECT_TRUE(pattern(0, 0)->isEmpty());
    EXPECT_FALSE(pattern(0, 0)->link().has_value());
    EXPECT_TRUE(tracks().empty());

    song->clearPattern(3, 0);
    song->clearPattern(0, 200);
    EXPECT_EQ(lines.take(), (Lines{kNoSection, kNoChannel}));
}

TEST_F(PatternSections, LettingTheSongGoClearsNoPatternOthersHold) {
    auto own = MIDISequence::make<MIDIPatternSequence>();
    const auto held = own->getPattern(0, 0);
    const auto section = own->sections()[0];
    // The test still shares ownership of a pattern and its section, so both outlive the song and
    // must keep their contents, here the three events of a new song.
    own.reset();
    EXPECT_EQ(held->getEventCount(), 3);
    EXPECT_EQ(section->patterns()[0], held);
    lines.take();
}

TEST_F(PatternSections, TheOperationsWithoutEffectChangeNothing) {
    // The snapshot is text, not shared event pointers, so a later change to an event's position or
    // class would show up in the comparison.
    const auto before = test::describeEvents(*pattern(0, 0));
    song->moveSection(0, 0);
    song->muteSection(0);
    song->soloSection(0);
    song->copyPattern(pattern(0, 0), 0, 1);
    song->movePattern(0, 0, 0, 1);
    song->soloPattern(0, 0, 0, 1);
    song->mutePattern(0, 0, 0, 1);
    song->muteTrack(0);
    song->soloTrack(0);
    song->updatePattern(0);
    EXPECT_EQ(test::describeEvents(*pattern(0, 0)), before);
    EXPECT_TRUE(pattern(0, 1)->isEmpty());
    EXPECT_EQ(song->sections().size(), 1u);
    EXPECT_TRUE(lines.take().empty());
}

}  // namespace
}  // namespace zov
