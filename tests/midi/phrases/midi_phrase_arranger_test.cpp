/*
 * Mixes the phrases of six parts into render events and into a saved MIDI file, and checks that
 * the two agree. Tests fill the parts by loading patterns or setting events, and each request for
 * a mix lets the chord track re-voice the other chord parts first. Render events are read
 * directly, with times in samples. The file goes through an independent reader whose lines
 * notesOf() pairs into notes, with times in ticks. The two forms round and cut times differently,
 * so the same note can need different numbers in each.
 */
#include "midi/phrases/midi_phrase_arranger.h"

#include "tests/midi/events/render_event_text.h"
#include "tests/midi/phrases/phrase_test_support.h"
#include "tests/platform/musicsequence/real_midi_files.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <sstream>

namespace zov {
namespace {

using platform::audiounit::AUMIDIEvent;
using platform::foundation::URL;
using test::chord;
using test::Lines;
using test::note;
using test::Pattern;
using test::text;
using test::texts;

using Texts = std::vector<std::string>;

// The value defaults to 100 and the duration to 0.0, so a test spells out just what matters to it.
// The type is a plain number, which allows kinds that PhraseEvent does not name.
std::shared_ptr<PhraseEvent> event(std::int64_t type, std::uint8_t channel, std::uint8_t number, double position,
                                   std::uint8_t value = 100, double duration = 0.0) {
    return std::make_shared<PhraseEvent>(PhraseEvent{
        .type = type, .channel = channel, .number = number, .position = position, .duration = duration, .value = value});
}

// One note of a MIDI file as the independent reader lists it.
struct ListedNote {
    int channel = 0;
    int key = 0;
    long on = 0;   // ticks
    long off = -1;  // -1: never ended
};

// The notes of a listing, each note on paired with the next note off of
// its key and channel in its track; `unpaired` counts note offs without a
// note on.
struct ListedNotes {
    std::vector<ListedNote> notes;
    int unpaired = 0;
    Lines others;  // what is not a note on or off, without the track
};

// Reads lines of the form track, kind, tick and, for notes, channel and key. Lines of another kind
// go to `others` with the track cut off at the first space, so they can be compared without
// knowing the track.
ListedNotes notesOf(const Lines& listing) {
    ListedNotes result;
    // Open notes are kept as indices into `notes`, which stay valid while that vector grows.
    std::map<std::string, std::vector<std::size_t>> sounding;  // track, channel, key: open notes
    for (const std::string& line : listing) {
        std::istringstream fields(line);
        std::string track, kind;
        long tick = 0;
        fields >> track >> kind >> tick;
        if (kind != "on" && kind != "off") {
            result.others.push_back(line.substr(line.find(' ') + 1));
            continue;
        }
        int channel = 0, key = 0;
        fields >> channel >> key;
        auto& open = sounding[track + " " + std::to_string(channel) + " " + std::to_string(key)];
        if (kind == "on") {
            open.push_back(result.notes.size());
            result.notes.push_back({channel, key, tick});
        } else if (open.empty()) {
            ++result.unpaired;
        } else {
            // The oldest open note ends first: note ons at 0 and 10 with note offs at 20 and 30
            // give 0 to 20 and 10 to 30.
            result.notes[open.front()].off = tick;
            open.erase(open.begin());
        }
    }
    return result;
}

// The lines of channel messages other than notes, without their track.
Lines messagesOf(const ListedNotes& listed) {
    Lines messages;
    for (const std::string& line : listed.others) {
        // rfind() with position 0 can match nowhere but at the start, which makes it a test for a
        // prefix.
        if (line.rfind("message", 0) == 0) {
            messages.push_back(line);
        }
    }
    return messages;
}

// The arranger's own lines among `printed`.
Lines arrangersLines(const Lines& printed) {
    Lines own;
    for (const std::string& line : printed) {
        if (line.rfind("MIDIPhraseArranger", 0) == 0) {
            own.push_back(line);
        }
    }
    return own;
}

struct MIDIPhraseArrangerTest : test::PhraseFixture {
    MIDIPhraseArranger arranger;

    // The file the arranger saves, as the independent reader lists it.
    Lines savedAndListed() {
        // The path is the same on each call within a test, so a second save goes over the first.
        // The reader takes a list of paths and returns the lines by path.
        const std::string path = (folder / "arranged.mid").string();
        arranger.save(URL::fileURL(path));
        return test::midoListing({path}).at(path);
    }

    // Skipping here keeps the test bodies from running, including those that never save a file,
    // since the fixture is shared.
    void SetUp() override {
        if (!test::midoIsInstalled()) {
            GTEST_SKIP() << "Debian's python3-mido is not installed (scripts/install-deps lists it).";
        }
    }
};

// Channels count from 0, so the drums on 9 are on General MIDI's percussion channel 10. The drums
// also keep their played timing, as quantising is off for them.
TEST_F(MIDIPhraseArrangerTest, ItSetsUpSixPhrasesOnTheirChannels) {
    EXPECT_EQ(arranger.chordTrack()->channel(), 0);
    EXPECT_TRUE(arranger.chordTrack()->isMasterTrack());
    EXPECT_EQ(arranger.padTrack()->channel(), 13);
    EXPECT_EQ(arranger.sequenceTrack()->channel(), 12);
    EXPECT_EQ(arranger.leadTrack()->channel(), 11);
    EXPECT_EQ(arranger.bassTrack()->channel(), 10);
    EXPECT_EQ(arranger.drumTrack()->channel(), 9);
    EXPECT_FALSE(arranger.drumTrack()->quantizeEvents());
    for (const auto* phrase : {&arranger.padTrack(), &arranger.sequenceTrack(), &arranger.leadTrack(),
                               &arranger.bassTrack()}) {
        EXPECT_FALSE((*phrase)->isMasterTrack());
    }
}

// A file is still written without any phrases. Lines of other kinds may be in it, so the check is
// limited to notes and channel messages.
TEST_F(MIDIPhraseArrangerTest, WithoutPhrasesThereIsNothingToPlay) {
    EXPECT_TRUE(arranger.phraseEventsToAUMIDIEvents().empty());
    const ListedNotes listed = notesOf(savedAndListed());
    EXPECT_TRUE(listed.notes.empty());
    EXPECT_TRUE(messagesOf(listed).empty());
}

// A note becomes two note ons, the second with velocity 0 as its end. The first runs from 1.5 *
// 24000 = 36000 to 2.5 * 24000 = 60000. The second would end at 16.5 beats, or 396000, but is cut
// at beat 16, which is 384000.
TEST_F(MIDIPhraseArrangerTest, DrumNotesBecomeNoteOnsAt24000SamplesPerBeat) {
    load(*arranger.drumTrack(), note(1.5, 0, 36, 1.0) + note(15.5, 0, 38, 1.0, 90));
    const auto events = arranger.phraseEventsToAUMIDIEvents();
    EXPECT_EQ(texts(events), (Texts{"36000: 99 24 64", "60000: 99 24 00", "372000: 99 26 5A", "384000: 99 26 00"}));
    for (const auto& one : events) {
        EXPECT_EQ(one.next, nullptr);
        EXPECT_EQ(one.eventType, platform::audiounit::AURenderEventMIDI);
        EXPECT_EQ(one.reserved, 0);
        EXPECT_EQ(one.length, 3);
        EXPECT_EQ(one.cable, 0);
    }
    // The file holds the notes whole: the one at 15.5 lasts to 16.5.
    const ListedNotes listed = notesOf(savedAndListed());
    ASSERT_EQ(listed.notes.size(), 2u);
    EXPECT_EQ(listed.notes[1].channel, 9);
    // The file counts 480 ticks to the beat: 15.5 * 480 = 7440 and 16.5 * 480 = 7920.
    EXPECT_EQ(listed.notes[1].on, 7440);
    EXPECT_EQ(listed.notes[1].off, 7920);
}

// The events sit in the drum phrase but go out on their own channels. The first lies at 0.00004 *
// 24000 = 0.96 samples and lands on 0, so fractions are cut off and not rounded. The types 0 and 7
// give no message.
TEST_F(MIDIPhraseArrangerTest, EveryKindBecomesItsMessageAndOthersNothing) {
    arranger.drumTrack()->setEvents({
        event(PhraseEvent::controlChange, 2, 7, 0.00004, 64),
        event(PhraseEvent::programChange, 0, 5, 1.0, 0),
        event(PhraseEvent::pitchBend, 3, 0x10, 2.0, 0x40),
        event(PhraseEvent::channelPressure, 4, 20, 3.0, 9),
        event(0, 0, 60, 3.5),
        event(7, 0, 60, 3.5),
    });
    EXPECT_EQ(texts(arranger.phraseEventsToAUMIDIEvents()),
              (Texts{"0: B2 07 40", "24000: C0 05 00", "48000: E3 10 40", "72000: D4 14 09"}));
    // The file holds one track per channel, channel 0's first.
    EXPECT_EQ(messagesOf(notesOf(savedAndListed())),
              (Lines{"message 480 C005", "message 0 B20740", "message 960 E31040", "message 1440 D414"}));
}

TEST_F(MIDIPhraseArrangerTest, ChordNotesEndAfterTheirDurationAndThePartsFollowTheMaster) {
    load(*arranger.chordTrack(), chord(0.0, 0, {57, 60, 64}, 4.0));  // A minor, the whole phrase
    load(*arranger.padTrack(), chord(0.0, 0, {60, 64, 67}, 2.0));    // C major, re-voiced
    lines.take();
    const auto events = arranger.phraseEventsToAUMIDIEvents();
    // The master's tones lie above its base C (48): A, C, E.
    EXPECT_EQ(texts(events), (Texts{"0: 90 39 64", "0: 90 30 64", "0: 90 34 64", "0: 9D 3C 64", "0: 9D 40 64",
                                    "0: 9D 45 64", "48000: 9D 3C 00", "48000: 9D 40 00", "48000: 9D 45 00",
                                    "383997: 90 39 00", "383997: 90 30 00", "383997: 90 34 00"}));
    // Each mix re-voices the parts again and prints their notes.
    const Lines printed = lines.take();
    // The lines of the two loads were taken before the mix, so the one heading left comes from the
    // re-voicing.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "Following events on channel 13 were (re)generated: "), 1);

    const ListedNotes listed = notesOf(savedAndListed());
    ASSERT_EQ(listed.notes.size(), 6u);
    for (const ListedNote& one : listed.notes) {
        SCOPED_TRACE(one.key);
        // The file rounds where the render events cut: 15.9999 * 480 = 7679.952 becomes 7680. The
        // pad ends at 2.0 * 480 = 960.
        EXPECT_EQ(one.off, one.channel == 13 ? 960 : 7680);  // 15.9999 beats, to the tick
    }
}

// Channel 16 does not fit the four bits of a status byte, a position that is not a number has no
// place in time, and 1e17 beats exceed a 64-bit count of samples or ticks. Channel 15 is the
// highest that fits and goes through.
TEST_F(MIDIPhraseArrangerTest, EventsNoMessageCanCarryAreLeftOutOfBothFormsWithALine) {
    arranger.drumTrack()->setEvents({
        event(PhraseEvent::noteOn, 16, 60, 0.0, 100, 1.0),
        event(PhraseEvent::controlChange, 0, 1, std::numeric_limits<double>::quiet_NaN()),
        event(PhraseEvent::controlChange, 0, 1, 1e17),
        event(PhraseEvent::controlChange, 15, 1, 1.0),
    });
    EXPECT_EQ(texts(arranger.phraseEventsToAUMIDIEvents()), (Texts{"24000: BF 01 64"}));
    // The lines come in the order of the positions with the one that is not a number last, not in
    // the order the events were set.
    const Lines skipped = {"MIDIPhraseArranger: Warning: The event on channel 16 at position 0.0 is left out.",
                           "MIDIPhraseArranger: Warning: The event on channel 0 at position 1e+17 is left out.",
                           "MIDIPhraseArranger: Warning: The event on channel 0 at position nan is left out."};
    EXPECT_EQ(arrangersLines(lines.take()), skipped);
    const ListedNotes listed = notesOf(savedAndListed());
    EXPECT_TRUE(listed.notes.empty());
    EXPECT_EQ(messagesOf(listed), (Lines{"message 480 BF0164"}));
    // Saving checks the events again by itself and prints the same three lines, so neither form
    // relies on the other having run.
    EXPECT_EQ(arrangersLines(lines.take()), skipped);
}

TEST_F(MIDIPhraseArrangerTest, SavingAgainReplacesTheFileWithAFreshSequence) {
    load(*arranger.drumTrack(), note(0.0, 0, 36, 1.0));
    const std::string path = (folder / "arranged.mid").string();
    arranger.save(URL::fileURL(path));
    // The new pattern replaces the drum phrase's events. With key 42 as the one note found,
    // neither the earlier sequence nor the earlier file has left its key 36 behind.
    load(*arranger.drumTrack(), note(1.0, 0, 42, 1.0));
    const ListedNotes listed = notesOf(savedAndListed());
    ASSERT_EQ(listed.notes.size(), 1u);
    EXPECT_EQ(listed.notes[0].key, 42);
}

TEST_F(MIDIPhraseArrangerTest, LoadingATrackChangesNothing) {
    load(*arranger.drumTrack(), note(0.0, 0, 36, 1.0));
    const Texts before = texts(arranger.phraseEventsToAUMIDIEvents());
    arranger.loadTrack(0, URL::fileURL(""));
    arranger.loadTrack(1, URL::fileURL((folder / "pattern1.mid").string()));
    EXPECT_EQ(texts(arranger.phraseEventsToAUMIDIEvents()), before);
}

// A song of all six parts, saved and read by an independent reader: every
// note that starts also ends, in both forms.
TEST_F(MIDIPhraseArrangerTest, AnArrangedSongEndsEveryNoteItStarts) {
    load(*arranger.chordTrack(), chord(0.0, 0, {57, 60, 64}, 4.0) + chord(4.0, 0, {53, 57, 60}, 4.0) +
                                     chord(8.0, 0, {55, 59, 62, 65}, 4.0) + chord(12.0, 0, {60, 64, 67}, 4.0));
    Pattern arpeggio;
    // Sixteen single notes, one on each beat, going round the keys 60, 64 and 68. Each is a
    // one-note chord, so the master moves it to the root of its own chord at that beat.
    for (int step = 0; step < 16; ++step) {
        arpeggio = arpeggio + chord(step, 0, {static_cast<std::uint8_t>(60 + 4 * (step % 3))}, 0.5);
    }
    load(*arranger.sequenceTrack(), arpeggio);
    load(*arranger.padTrack(), chord(0.0, 0, {60, 64, 67}, 8.0) + chord(8.0, 0, {60, 64, 67}, 8.0));
    load(*arranger.leadTrack(), chord(0.0, 0, {72}, 1.5) + chord(2.0, 0, {76}, 2.0));
    load(*arranger.bassTrack(), chord(0.0, 0, {36}, 1.0) + chord(2.0, 0, {36}, 1.0) + chord(4.0, 0, {43}, 1.0));
    Pattern drums;
    // Each beat gives two drum notes, 36 or 38 on the beat and 42 half a beat later, 32 in all.
    // The last ends at 15.75, so none is cut at beat 16.
    for (int beat = 0; beat < 16; ++beat) {
        drums = drums + note(beat, 0, beat % 2 == 0 ? 36 : 38, 0.25) + note(beat + 0.5, 0, 42, 0.25);
    }
    load(*arranger.drumTrack(), drums);

    // Render events: each note on is ended by a note on of velocity 0 of its
    // key on its channel, no earlier.
    std::map<int, int> sounding;  // channel * 128 + key: notes on
    int started = 0;
    for (const AUMIDIEvent& one : arranger.phraseEventsToAUMIDIEvents()) {
        // Both the starts and the ends must be note ons here. An end is told by its velocity of 0
        // and not by a status of its own.
        ASSERT_EQ(one.data[0] & 0xF0, 0x90);
        // Keys stay below 128, so channel and key share one number without clashing: channel 9
        // with key 36 is 9 * 128 + 36 = 1188. The message below takes it apart again.
        const int key = (one.data[0] & 0x0F) * 128 + one.data[1];
        if (one.data[2] > 0) {
            ++sounding[key];
            ++started;
        } else {
            // The events are walked in the order they would be played, so an end that came before
            // its start would find a count of 0 and stop the test.
            ASSERT_GT(sounding[key], 0) << text(one);
            --sounding[key];
        }
    }
    // A count above 0 is a note that was started and never ended.
    for (const auto& [key, count] : sounding) {
        EXPECT_EQ(count, 0) << "channel " << key / 128 << " key " << key % 128;
    }

    const ListedNotes listed = notesOf(savedAndListed());
    // The file must hold as many notes as the render events started, so a note left out of one
    // form would show here.
    EXPECT_EQ(static_cast<int>(listed.notes.size()), started);
    EXPECT_EQ(listed.unpaired, 0);
    std::map<int, int> perChannel;
    for (const ListedNote& one : listed.notes) {
        // A note without an end keeps its off at -1 and so fails this check as well.
        EXPECT_GT(one.off, one.on) << "channel " << one.channel << " key " << one.key;
        ++perChannel[one.channel];
    }
    // The chord track has 3 + 3 + 4 + 3 = 13 notes, as the master keeps the seventh of its G7. The
    // pad's two triads give 6, and the drums, bass, lead and sequence keep the number of notes
    // loaded.
    EXPECT_EQ(perChannel, (std::map<int, int>{{0, 13}, {9, 32}, {10, 3}, {11, 2}, {12, 16}, {13, 6}}));
}

}  // namespace
}  // namespace zov
