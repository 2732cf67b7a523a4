/*
 * Loads small MIDI files into a phrase and checks the sorted list of note ons, note offs and
 * control changes that comes out, along with ids, length, printed lines and saving. A test joins
 * timed messages with +, and the fixture's load() writes them to a numbered file and passes its
 * URL to loadPhrase(). The events are then compared as short strings from texts(). A test that
 * needs a particular channel sets it before loading, as the notes take it on. The last test swaps
 * the made-up patterns for a real song and an independent reader's list of its notes.
 */
#include "midi/phrases/midi_phrase.h"

#include "midi/model/channel_voice_events.h"
#include "tests/midi/phrases/phrase_test_support.h"

#include "tests/platform/musicsequence/real_midi_files.h"

#include <filesystem>
#include <map>
#include <gtest/gtest.h>
#include <set>

namespace zov {
namespace {

using platform::foundation::URL;
using test::chord;
using test::controlChange;
using test::marker;
using test::note;
using test::Pattern;
using test::texts;

struct MIDIPhraseTest : test::PhraseFixture {
    std::shared_ptr<MIDIPhrase> phrase = std::make_shared<MIDIPhrase>();
};

TEST_F(MIDIPhraseTest, ANewPhraseHasItsDefaults) {
    EXPECT_EQ(phrase->sequence(), nullptr);
    EXPECT_TRUE(phrase->events().empty());
    EXPECT_FALSE(phrase->currentURL().has_value());
    EXPECT_EQ(phrase->currentLength(), 0);
    EXPECT_EQ(phrase->currentID(), 0);
    EXPECT_EQ(phrase->channel(), 0);
    EXPECT_EQ(phrase->baseC(), 60);
    EXPECT_TRUE(phrase->quantizeEvents());
    EXPECT_EQ(phrase->quantizePrecision(), 8.0);
}

TEST_F(MIDIPhraseTest, ANoteBecomesANoteOnAndANoteOffOnThePhrasesChannel) {
    phrase->setChannel(9);
    load(*phrase, note(0.0, 4, 60, 1.0, 90));
    // The file's channel 4 gives way to the phrase's 9. Both events share id 0 and carry the
    // note's duration and velocity 90, although the file's note off has velocity 0; the off stands
    // at 0.0 + 1.0.
    EXPECT_EQ(texts(phrase->events()), (std::vector<std::string>{"0 on 9 60 @0.0 for 1.0 90/0", "0 off 9 60 @1.0 for 1.0 90/0"}));
    EXPECT_EQ(phrase->currentID(), 1);
    EXPECT_EQ(phrase->currentLength(), 0);  // the end of a note does not count
    ASSERT_NE(phrase->sequence(), nullptr);
    EXPECT_EQ(phrase->sequence()->delegate(), nullptr);  // the phrase was its delegate for the walk only
    EXPECT_LINES({"MIDIPhrase: Sequence length is: 0.0"});
}

TEST_F(MIDIPhraseTest, NotesEndAtBeatSixteenAndLaterOnesAreNotTaken) {
    // The first note would end at 17.5, so its off moves to 16.0 while the duration stays 2.0. A
    // start at exactly 16.0 still counts, which puts that note's on and off at the same position.
    load(*phrase, note(15.5, 0, 60, 2.0) + note(16.0, 0, 62, 1.0) + note(16.25, 0, 64, 1.0));
    EXPECT_EQ(texts(phrase->events()),
              (std::vector<std::string>{"0 on 0 60 @15.5 for 2.0 100/0", "0 off 0 60 @16.0 for 2.0 100/0",
                                        "1 on 0 62 @16.0 for 1.0 100/0", "1 off 0 62 @16.0 for 1.0 100/0"}));
    EXPECT_EQ(phrase->currentID(), 2);  // the note at 16.25 used no id
    EXPECT_EQ(phrase->currentLength(), 16);
}

TEST_F(MIDIPhraseTest, ControlChangesKeepTheirChannelAndCountIdsWithTheNotes) {
    // The control change at 16.5 lies past the last beat and uses no id, so ids 0, 1 and 2 are
    // given out and currentID() ends at 3.
    load(*phrase, note(0.0, 3, 60, 1.0) + controlChange(2.0, 3, 7, 64) + note(3.0, 3, 62, 0.5) +
                      controlChange(16.5, 3, 7, 0));
    EXPECT_EQ(texts(phrase->events()),
              (std::vector<std::string>{"0 on 0 60 @0.0 for 1.0 100/0", "0 off 0 60 @1.0 for 1.0 100/0",
                                        "1 cc 3 7 @2.0 for 0.0 64/0", "2 on 0 62 @3.0 for 0.5 100/0",
                                        "2 off 0 62 @3.5 for 0.5 100/0"}));
    EXPECT_EQ(phrase->currentID(), 3);
}

TEST_F(MIDIPhraseTest, TheLengthIsTheLatestStartInWholeBeatsUpToSixteen) {
    const struct {
        Pattern pattern;
        std::int64_t length;
        const char* printed;
    } cases[] = {
        {note(20.0, 0, 60, 1.0), 16, "20.0"},
        {note(3.2, 0, 60, 1.0), 4, "3.2"},
        {note(3.5, 0, 60, 1.0), 4, "3.5"},
        {note(3.0, 0, 60, 4.0), 3, "3.0"},
        {note(0.0, 0, 60, 1.0) + marker(4.0, "end"), 4, "4.0"},  // a marker at the end counts
        {{}, 0, "0.0"},
    };
    // One phrase loads each file in turn, so going from 16 down to 4 also shows that a load starts
    // the length afresh. Part beats round up, 3.2 to 4, and the cap cuts 20 to 16, but the printed
    // figure is the start before either step.
    for (const auto& one : cases) {
        SCOPED_TRACE(one.printed);
        load(*phrase, one.pattern);
        EXPECT_EQ(phrase->currentLength(), one.length);
        const auto printed = lines.take();
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back(), std::string("MIDIPhrase: Sequence length is: ") + one.printed);
    }
}

TEST_F(MIDIPhraseTest, ProgramChangesPitchBendsAndMarkersAddNothing) {
    // A program change, a pitch bend and a channel pressure. They give no events, yet the length
    // printed below is 1.5, the position of the last messages, and not 0.0, where the only note
    // starts.
    const Pattern others = {{0.5, {0xC0, 5}}, {1.0, {0xE0, 0, 64}}, {1.5, {0xD0, 20}}};
    load(*phrase, others + marker(1.5, "A") + note(0.0, 0, 60, 1.0));
    EXPECT_EQ(phrase->events().size(), 2u);
    EXPECT_LINES({"marker: 1.5", "MIDIPhrase: Sequence length is: 1.5"});
}

TEST_F(MIDIPhraseTest, EventsAreSortedByPositionKeepingTheWalksOrderAtEqualPositions) {
    // Channel 0's notes come in the first track, channel 1's in the second:
    // the note on at 2.0 is taken before the note off at 2.0.
    load(*phrase, note(2.0, 0, 60, 1.0) + note(0.0, 1, 64, 2.0));
    EXPECT_EQ(texts(phrase->events()),
              (std::vector<std::string>{"1 on 0 64 @0.0 for 2.0 100/0", "0 on 0 60 @2.0 for 1.0 100/0",
                                        "1 off 0 64 @2.0 for 2.0 100/0", "0 off 0 60 @3.0 for 1.0 100/0"}));
}

TEST_F(MIDIPhraseTest, ANoteRepeatedWhereTheLastOneEndsIsKeptAndOneStartingTwiceIsNot) {
    // The same key at the same position on two channels is one note to the
    // phrase, which plays every note on its own channel.
    load(*phrase, note(0.0, 0, 60, 1.0) + note(1.0, 0, 60, 1.0) + note(0.0, 1, 60, 0.5));
    // patternFile() puts the note off at beat 1 ahead of the note on there, so the file holds two
    // separate notes of key 60 on channel 0. What makes a duplicate is an equal start and key:
    // channel 1's note is shorter, but it is still refused and uses no id.
    EXPECT_EQ(texts(phrase->events()),
              (std::vector<std::string>{"0 on 0 60 @0.0 for 1.0 100/0", "0 off 0 60 @1.0 for 1.0 100/0",
                                        "1 on 0 60 @1.0 for 1.0 100/0", "1 off 0 60 @2.0 for 1.0 100/0"}));
    EXPECT_EQ(phrase->currentID(), 2);
    EXPECT_LINES({"Warning: Duplicated note event (60) at position 0.0.", "MIDIPhrase: Sequence length is: 1.0"});
}

TEST_F(MIDIPhraseTest, AMissingFileChangesNothing) {
    load(*phrase, note(0.0, 0, 60, 1.0));
    const auto sequence = phrase->sequence();
    const auto url = phrase->currentURL();
    lines.take();

    phrase->loadPhrase(URL::fileURL((folder / "missing.mid").string()));
    EXPECT_EQ(phrase->events().size(), 2u);
    EXPECT_EQ(phrase->sequence(), sequence);
    EXPECT_EQ(phrase->currentURL(), url);
    EXPECT_EQ(phrase->currentID(), 1);
    EXPECT_LINES({"MIDIPhrase: Error: The pattern file does not exist."});
}

TEST_F(MIDIPhraseTest, AFileThatIsNotAMidiFileLeavesAPhraseWithoutEvents) {
    load(*phrase, note(0.0, 0, 60, 1.0));
    test::writeFile(folder / "text.mid", "not a MIDI file");
    const URL url = URL::fileURL((folder / "text.mid").string());
    // Unlike a missing file, one that exists but cannot be parsed replaces what was loaded: the
    // URL becomes the new one and the two earlier events are gone.
    phrase->loadPhrase(url);
    EXPECT_TRUE(phrase->events().empty());
    EXPECT_EQ(phrase->currentLength(), 0);
    EXPECT_EQ(phrase->currentURL(), url);
    const auto printed = lines.take();
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front(), "MIDIPhrase: Sequence length is: 0.0");  // the sequence's own lines follow
}

TEST_F(MIDIPhraseTest, SavingWritesTheLoadedFileAndNothingBeforeALoad) {
    const std::filesystem::path saved = folder / "saved.mid";
    phrase->savePhrase(URL::fileURL(saved.string()));
    EXPECT_FALSE(std::filesystem::exists(saved));

    load(*phrase, note(0.0, 2, 60, 1.0) + controlChange(1.0, 2, 1, 5));
    phrase->events().front()->number = 70;  // not what is written
    phrase->savePhrase(URL::fileURL(saved.string()));
    // A second phrase, left on channel 0, reads the file back. Key 60 rather than 70 shows that
    // saving goes by the loaded sequence and not by the event list, and the control change still
    // has the file's channel 2.
    auto reloaded = std::make_shared<MIDIPhrase>();
    reloaded->loadPhrase(URL::fileURL(saved.string()));
    EXPECT_EQ(texts(reloaded->events()),
              (std::vector<std::string>{"0 on 0 60 @0.0 for 1.0 100/0", "0 off 0 60 @1.0 for 1.0 100/0",
                                        "1 cc 2 1 @1.0 for 0.0 5/0"}));
}

TEST_F(MIDIPhraseTest, AChannelOutsideAByteReachesTheEventsAsNoChannel) {
    // Cut down to a byte, 300 would become 44 and look like a real number; the events get 255
    // instead.
    phrase->setChannel(300);
    load(*phrase, note(0.0, 0, 60, 1.0));
    ASSERT_EQ(phrase->events().size(), 2u);
    EXPECT_EQ(phrase->events()[0]->channel, 255);
}

// A song no one here wrote, read as a phrase: its first 16 beats, each note
// whose start an independent reader finds there taken once per position and
// key, as a note on and a note off of one id.
TEST_F(MIDIPhraseTest, ARealSongGivesItsFirstSixteenBeats) {
    const auto files = test::realMidiFiles();
    if (files.empty() || !test::midoIsInstalled()) {
        GTEST_SKIP() << "Debian's openttd-openmsx and python3-mido are needed (scripts/install-deps lists them).";
    }
    const std::string path = files.front().string();
    const double division = test::ticksPerBeat(path);
    // A set folds the same key at the same position on two channels into one entry, matching the
    // phrase's rule for duplicates. Ticks divided by ticks per beat give beats.
    std::set<std::pair<double, int>> starts;  // position, key
    for (const test::ListedNoteOn& note : test::noteOns(test::midoListing({path}).at(path))) {
        if (note.tick / division <= 16.0) {
            starts.insert({note.tick / division, note.key});
        }
    }
    ASSERT_FALSE(starts.empty());

    phrase->setChannel(5);
    phrase->loadPhrase(URL::fileURL(path));
    std::set<std::pair<double, int>> taken;
    std::map<std::int64_t, int> perId;
    double last = 0.0;
    for (const auto& event : phrase->events()) {
        EXPECT_GE(event->position, last);
        last = event->position;
        EXPECT_LE(event->position, 16.0);
        if (event->type == PhraseEvent::noteOn) {
            EXPECT_EQ(event->channel, 5);
            taken.insert({event->position, event->number});
        }
        // Control changes take ids too but have a single event each, so they stay out of the count
        // of two per id.
        if (event->type == PhraseEvent::noteOn || event->type == PhraseEvent::noteOff) {
            ++perId[event->id];
        }
    }
    EXPECT_EQ(taken, starts);
    for (const auto& [id, count] : perId) {
        EXPECT_EQ(count, 2) << "id " << id;
    }
    EXPECT_LE(phrase->currentLength(), 16);
}

}  // namespace
}  // namespace zov
