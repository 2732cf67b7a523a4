/*
 * Feeds notes to chord phrases and checks which chords they recognise, which notes they generate
 * from them and what they print. Notes arrive through a loaded pattern or as ready-made events
 * through buildFrom(), and the outcome is read from events1() and the captured lines. The master
 * role and quantising are set before the load that is to use them. The base C is set after it,
 * since a load works it out anew from the lowest note. Taking the lines empties them, so each
 * check sees what was printed since the last take.
 */
#include "midi/phrases/midi_chord_phrase.h"

#include "tests/midi/phrases/phrase_test_support.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using platform::foundation::URL;
using test::chord;
using test::Lines;
using test::note;
using test::numbers;
using test::Pattern;
using test::texts;

using Texts = std::vector<std::string>;

// Holds one ordinary phrase and one master. The master role is given while the member is
// initialised, so it is in place before a test loads anything.
struct MIDIChordPhraseTest : test::PhraseFixture {
    std::shared_ptr<MIDIChordPhrase> phrase = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIChordPhrase> master = [] {
        auto made = std::make_shared<MIDIChordPhrase>();
        made->setIsMasterTrack(true);
        return made;
    }();

    // Builds the chords of `events` as if a file had given them: a load
    // that finds no file works on the events the phrase holds.
    void buildFrom(MIDIChordPhrase& target, PhraseEvents events) {
        // The events must be in the phrase before the load, which builds the chords from what it
        // finds there.
        target.setEvents(std::move(events));
        target.loadPhrase(URL::fileURL((folder / "missing.mid").string()));
    }

    // The lines of a load after its first one (the sequence's length).
    Lines linesAfterTheLength() {
        Lines printed = lines.take();
        EXPECT_FALSE(printed.empty());
        // EXPECT_FALSE lets the test go on after a failure, so this check keeps erase() from
        // running on an empty list.
        if (!printed.empty()) {
            printed.erase(printed.begin());
        }
        return printed;
    }
};

// The note on and note off of each key, all starting at `position`.
PhraseEvents heldTogether(double position, const std::vector<std::uint8_t>& keys, double duration) {
    // Two loops put the note ons ahead of the note offs. Each note off carries the duration too
    // and lies at position + duration.
    PhraseEvents events;
    for (const std::uint8_t key : keys) {
        events.push_back(std::make_shared<PhraseEvent>(
            PhraseEvent{.type = PhraseEvent::noteOn, .number = key, .position = position, .duration = duration}));
    }
    for (const std::uint8_t key : keys) {
        events.push_back(std::make_shared<PhraseEvent>(PhraseEvent{
            .type = PhraseEvent::noteOff, .number = key, .position = position + duration, .duration = duration}));
    }
    return events;
}

// Joins the lists in the order given, without sorting by position. The result shares the event
// objects with its operands, as just the pointers are copied.
PhraseEvents operator+(PhraseEvents a, const PhraseEvents& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(MIDIChordPhraseTest, AChordPlayedNoteByNoteIsRecognisedInStagesAtOnePosition) {
    // C, E and G start together, in this order, and last 1.0, 2.0 and 0.5
    // beats: C alone is the one-note chord, C and E are no chord yet, then
    // C major replaces the one-note chord and takes over its note.
    load(*phrase, note(0.0, 0, 60, 1.0) + note(0.0, 0, 64, 2.0) + note(0.0, 0, 67, 0.5));
    // The base C is the lowest note rounded down to a multiple of 12: 60 is already 5 * 12, so
    // both lines show 60.
    EXPECT_EQ(linesAfterTheLength(), (Lines{"MIDIChordPhrase: Warning: No exact chord match (possibly precalculation).",
                                            "MIDIChordPhrase: Following chord sequence was detected: ",
                                            "0 : C Major at 0.0 (1.0)", "lowest note is: 60",
                                            "lowest octave start is: 60",
                                            "Following events on channel 0 were (re)generated: ",
                                            "0 (60) position: 0.0, duration: 0.5", "1 (64) position: 0.0, duration: 1.0",
                                            "2 (67) position: 0.0, duration: 1.0"}));
    // The chord's notes are G, then C: the tones take their lengths in
    // turn, the last note's for the tones beyond.
    EXPECT_EQ(phrase->baseC(), 60);
}

// Keys that differ by 12 are the same tone. In the first case C is held as 48 and 60, which adds
// one octave to the chord. In the third it is held as 48, 60, 72 and 84, but the result stops at
// 72, two octaves up.
TEST_F(MIDIChordPhraseTest, APitchClassHeldTwiceOrMoreAddsItsOctavesUpToTwo) {
    const struct {
        std::vector<std::uint8_t> keys;
        std::vector<int> numbers;
    } cases[] = {
        {{48, 52, 55, 60}, {48, 52, 55, 60}},
        {{48, 52, 55, 60, 72}, {48, 52, 55, 60, 72}},
        {{48, 52, 55, 60, 72, 84}, {48, 52, 55, 60, 72}},
        {{48, 60}, {48, 60}},
    };
    // The same phrase serves all the cases, which works because a load replaces the notes of the
    // one before.
    for (const auto& one : cases) {
        SCOPED_TRACE(::testing::PrintToString(one.keys));
        load(*phrase, chord(0.0, 0, one.keys, 1.0));
        EXPECT_EQ(numbers(phrase->events1()), one.numbers);
    }
}

// A fourth C gives no fuller chord: the chord already there keeps its place.
TEST_F(MIDIChordPhraseTest, ARecognitionNoFullerThanTheChordThereIsFilteredOut) {
    // Three Cs already give the two octaves allowed, so the fourth at 84 leads to a second chord
    // of the same fullness at 0.0.
    load(*phrase, chord(0.0, 0, {48, 52, 55, 60, 72, 84}, 1.0));
    const Lines printed = lines.take();
    EXPECT_NE(std::find(printed.begin(), printed.end(), "Warning: Multiple chords at position 0.0 were filtered out."),
              printed.end());
}

TEST_F(MIDIChordPhraseTest, ChordPositionsAreQuantisedToTheGridUnlessSwitchedOff) {
    // At 480 ticks to the beat, 465 ticks are 0.96875, 15 short of beat 1, which the grid pulls to
    // 1.0.
    load(*phrase, note(0.96875, 0, 60, 0.5));  // 465 ticks
    ASSERT_EQ(phrase->events1().size(), 1u);
    EXPECT_EQ(phrase->events1()[0]->position, 1.0);

    // The setting takes effect as the chords are built, so the pattern is loaded again after the
    // switch.
    phrase->setQuantizeEvents(false);
    load(*phrase, note(0.96875, 0, 60, 0.5));
    ASSERT_EQ(phrase->events1().size(), 1u);
    EXPECT_EQ(phrase->events1()[0]->position, 0.96875);

    phrase->setQuantizeEvents(true);
    // Events already held by the phrase are put on the grid too, not just those read from a file.
    buildFrom(*phrase, heldTogether(0.97, {60}, 0.5));
    EXPECT_EQ(phrase->events1()[0]->position, 1.0);
}

// The chord at 2.0 is C major in another inversion, so the master drops it as no change. The first
// chord then lasts until just before the F major at 4.0, 4.0 - 0.0001 = 3.9999, and that one until
// just before the phrase's end at 16.0, 12.0 - 0.0001 = 11.9999.
TEST_F(MIDIChordPhraseTest, TheMasterKeepsOnlyChordChangesAndLetsThemSoundToTheNext) {
    const Pattern progression = chord(0.0, 0, {60, 64, 67}, 1.0) + chord(2.0, 0, {64, 67, 72}, 1.0) +
                                chord(4.0, 0, {65, 69, 72}, 1.0);
    load(*master, progression);
    EXPECT_EQ(texts(master->events1()),
              (Texts{"0 on 0 60 @0.0 for 3.9999 100/0", "1 on 0 64 @0.0 for 3.9999 100/0",
                     "2 on 0 67 @0.0 for 3.9999 100/0", "3 on 0 65 @4.0 for 11.9999 100/0",
                     "4 on 0 69 @4.0 for 11.9999 100/0", "5 on 0 60 @4.0 for 11.9999 100/0"}));  // tones above baseC
    const Lines printed = lines.take();
    EXPECT_NE(std::find(printed.begin(), printed.end(), "MIDIChordPhrase: Following chord sequence (reduced) was detected: "),
              printed.end());
    EXPECT_NE(std::find(printed.begin(), printed.end(), "Following chord events (reduced) were (re)generated: "),
              printed.end());

    load(*phrase, progression);  // another phrase keeps both C major chords
    // The second chord was loaded as 64, 67, 72 but comes back as 60, 64, 67: the notes are placed
    // from the base C, not taken over from the pattern.
    EXPECT_EQ(numbers(phrase->events1()), (std::vector<int>{60, 64, 67, 60, 64, 67, 65, 69, 60}));
}

TEST_F(MIDIChordPhraseTest, MasterChordNotesTooShortOrAtTheEndAreDropped) {
    // With quantising on, 2.02 would not keep its small distance from 2.0, which this case rests
    // on.
    master->setQuantizeEvents(false);
    buildFrom(*master, heldTogether(0.0, {60, 64, 67}, 1.0) + heldTogether(2.0, {65, 69, 72}, 0.01) +
                           heldTogether(2.02, {67, 71, 74}, 1.0));
    // The F major at 2.0 has 0.0199 beats until the next chord and is dropped, but the first chord
    // still ends before 2.0 and is not stretched over the gap. The numbers jump from 2 to 6, so
    // they were given before the drop. The last chord lasts 16.0 - 2.02 - 0.0001 = 13.9799.
    EXPECT_EQ(texts(master->events1()),
              (Texts{"0 on 0 60 @0.0 for 1.9999 100/0", "1 on 0 64 @0.0 for 1.9999 100/0",
                     "2 on 0 67 @0.0 for 1.9999 100/0", "6 on 0 67 @2.02 for 13.9799 100/0",
                     "7 on 0 71 @2.02 for 13.9799 100/0", "8 on 0 62 @2.02 for 13.9799 100/0"}));
    // The length is worked out as a difference of doubles instead of being spelled as 0.0199, so
    // that its printed digits agree with those of the phrase. It is expected three times, once for
    // each note of the dropped chord.
    const std::string tooShort =
        "Warning: A chord event is too short " + describe(2.02 - 2.0 - MIDIChordPhrase::DONOTOVERLAPP) + " and filtered out.";
    const Lines printed = lines.take();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), tooShort), 3);

    master->setQuantizeEvents(true);
    // A chord at 16.0 starts where the phrase ends and has no time left to sound, so the C is the
    // one note that remains.
    buildFrom(*master, heldTogether(0.0, {60}, 1.0) + heldTogether(15.95, {67}, 0.05));  // quantised to 16.0
    EXPECT_EQ(texts(master->events1()), (Texts{"0 on 0 60 @0.0 for 15.9999 100/0"}));
}

TEST_F(MIDIChordPhraseTest, TonesAboveTheLastKeyWrapBy127) {
    load(*phrase, note(0.0, 0, 71, 1.0));  // B: the one-note chord [11]
    // Set after the load, which would have put it at 60 for a lowest note of 71. The tone is then
    // 120 + 11 = 131, and 131 - 127 = 4.
    phrase->setBaseC(120);
    auto empty = std::make_shared<MIDIChordPhrase>();
    empty->setIsMasterTrack(true);
    empty->transposeTrack(*phrase);  // no master chords: the track only rebuilds
    EXPECT_EQ(numbers(phrase->events1()), (std::vector<int>{4}));
}

TEST_F(MIDIChordPhraseTest, APhraseWithoutChordsHasNoNotesAndItsBaseCAt252) {
    phrase->loadPhrase(URL::fileURL((folder / "missing.mid").string()));
    EXPECT_TRUE(phrase->events1().empty());
    EXPECT_EQ(phrase->baseC(), 252);
    // With no note to lower it, the lowest note stays at 255. That holds 21 whole octaves, and 21
    // * 12 = 252 is the base C.
    EXPECT_LINES({"MIDIPhrase: Error: The pattern file does not exist.",
                  "MIDIChordPhrase: Following chord sequence was detected: ", "lowest note is: 255",
                  "lowest octave start is: 252", "Following events on channel 0 were (re)generated: "});
}

TEST_F(MIDIChordPhraseTest, NotesThatMakeNoChordAreSaidSo) {
    // C and C sharp start together and C comes first. It is recognised alone, and the pair that
    // follows makes no chord, so the one-note chord stays.
    load(*phrase, note(0.0, 0, 60, 1.0) + note(0.0, 0, 61, 1.0));
    const Lines printed = lines.take();
    EXPECT_NE(std::find(printed.begin(), printed.end(), "MIDIChordPhrase: Warning: No chord detected."), printed.end());
    EXPECT_EQ(numbers(phrase->events1()), (std::vector<int>{60}));  // C alone was a chord
}

TEST_F(MIDIChordPhraseTest, SavingWritesTheLoadedFileOnly) {
    load(*phrase, chord(0.0, 0, {60, 64, 67}, 1.0));
    const auto saved = folder / "saved.mid";
    phrase->savePhrase(URL::fileURL(saved.string()));
    auto again = std::make_shared<MIDIChordPhrase>();
    again->loadPhrase(URL::fileURL(saved.string()));
    // The two phrases hold separate event objects, so their texts are compared and not the
    // pointers.
    EXPECT_EQ(texts(again->events1()), texts(phrase->events1()));
}

}  // namespace
}  // namespace zov
