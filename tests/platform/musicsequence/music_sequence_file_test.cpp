// Loading standard MIDI files into sequences and writing sequences out.
#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/fault_injection.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/line_sink.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace platform::musicsequence;
using platform::foundation::URL;
using platform::midi::ExtendedTempoEvent;
using zov::test::Bytes;
using zov::test::eventsOf;
using zov::test::SeenEvent;
using zov::test::smfFile;


// Builds small standard MIDI files byte by byte, loads them into sequences, and writes sequences
// back out to bytes or to disk. The load tests pass bytes through load(), fetch the track handles
// with tracksOf() and tempoTrackOf(), and compare the events found there with times in beats and
// field values worked out from the file's ticks. The save tests go the other way, comparing what
// written() returns with an expected file, or loading it again and looking for the same music. The
// expectations inside load() and written() are not fatal, so after a failure the caller still runs
// on with whatever came back.
MusicSequence load(const Bytes& file, MusicSequenceLoadFlags flags) {
    MusicSequence sequence;
    EXPECT_EQ(NewMusicSequence(&sequence), noErr);
    EXPECT_EQ(MusicSequenceFileLoadData(sequence, file, kMusicSequenceFile_MIDIType, flags), noErr);
    return sequence;
}

// The count leaves out the tempo track, so index 0 here is the first ordinary track and a sequence
// with nothing but its tempo track gives an empty vector. Callers check the size before they
// index.
std::vector<MusicTrack> tracksOf(const MusicSequence& sequence) {
    std::uint32_t count = 0;
    MusicSequenceGetTrackCount(sequence, &count);
    std::vector<MusicTrack> tracks(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        MusicSequenceGetIndTrack(sequence, i, &tracks[i]);
    }
    return tracks;
}

// The handle stays the same for as long as the sequence keeps its tempo track, so handles fetched
// at different moments can be compared for equality.
MusicTrack tempoTrackOf(const MusicSequence& sequence) {
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(sequence, &tempo);
    return tempo;
}

// The start value of -1.0 is no possible length, so if the property call wrote nothing the
// comparison in the caller would fail instead of passing by chance.
double lengthOf(const MusicTrack& track) {
    double length = -1.0;
    std::uint32_t size = sizeof length;
    MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size);
    return length;
}

// A track's events, then its end: `body` ends with the end's delta time.
Bytes ending(Bytes body) {
    // FF 2F 00 is the end-of-track meta event with a length of zero. The reader takes the bytes
    // just before it as its delta time, so a body that stops right after an event needs
    // endingNow() instead.
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    return body;
}

// A track's events, then its end at the time of its last event.
Bytes endingNow(Bytes body) {
    // A delta of zero puts the end on the tick of the last event. An empty body becomes 00 FF 2F
    // 00, a valid track without events, which serves as an empty conductor track.
    body.push_back(0x00);
    return ending(std::move(body));
}

// The ASSERT on the type leaves only this helper, before the record is read as a note; the calling
// test goes on. Times and durations are in beats, and the duration is compared as a float because
// the note message stores it as one.
void expectNote(const SeenEvent& event, double time, MIDINoteMessage expected) {
    ASSERT_EQ(event.type, kMusicEventType_MIDINoteMessage);
    EXPECT_DOUBLE_EQ(event.time, time);
    const auto note = event.as<MIDINoteMessage>();
    EXPECT_EQ(note.channel, expected.channel);
    EXPECT_EQ(note.note, expected.note);
    EXPECT_EQ(note.velocity, expected.velocity);
    EXPECT_EQ(note.releaseVelocity, expected.releaseVelocity);
    EXPECT_FLOAT_EQ(note.duration, expected.duration);
}

// A format 1 file at 96 ticks a beat: a conductor track with a tempo, a time
// signature and a track name; a piano track whose notes end with 0x80
// messages and with note-ons of velocity 0, under running status.
Bytes conductorAndPiano() {
    // Delta times are variable-length numbers with seven bits a byte: 0x83 0x00 is 3 * 128 = 384
    // ticks, four beats at 96. In the piano track C lasts 0x30 = 48 ticks, half a beat, and E
    // lasts 0x60 = 96 ticks, from beat 0.5 to 1.5. The last delta, 0x81 0x40, is 128 + 64 = 192
    // ticks, so the track ends two beats later, at 3.5.
    return smfFile(1, 96,
                   {ending({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,    // 120 bpm
                               0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
                               0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g',
                               0x83, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 60 bpm at beat 4
                               0x00}),
                    ending({0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o',
                               0x00, 0xC2, 0x05,                            // program 5
                               0x00, 0x92, 0x3C, 0x64,                      // C on
                               0x30, 0x82, 0x3C, 0x20,                      // C off, release 32
                               0x00, 0x92, 0x40, 0x50,                      // E on
                               0x60, 0x40, 0x00,                            // E off (running status)
                               0x00, 0xB2, 0x07, 0x7F,
                               0x81, 0x40})});                              // end at 1.5 + 2.0 beats
}

TEST(MusicSequenceFileLoad, KeepsTheFilesTracksAndGivesTheConductorToTheTempoTrack) {
    const MusicSequence sequence = load(conductorAndPiano(), kMusicSequenceLoadSMF_PreserveTracks);
    const auto tempo = eventsOf(tempoTrackOf(sequence));
    // Two tempos, the time signature and the name all leave the first track, and events on the
    // same tick keep the order they have in the file.
    ASSERT_EQ(tempo.size(), 4u);
    EXPECT_EQ(tempo[0].type, kMusicEventType_ExtendedTempo);
    // A set-tempo event holds microseconds per beat in three bytes: 0x07A120 is 500 000, and 60
    // 000 000 / 500 000 = 120. The later 0x0F4240 is 1 000 000, which gives 60.
    EXPECT_DOUBLE_EQ(tempo[0].as<ExtendedTempoEvent>().bpm, 120.0);
    EXPECT_EQ(tempo[1].type, kMusicEventType_Meta);
    EXPECT_EQ(tempo[1].record[0], 0x58);
    EXPECT_EQ(tempo[2].metaPayload(), (Bytes{'S', 'o', 'n', 'g'}));
    EXPECT_DOUBLE_EQ(tempo[3].time, 4.0);
    EXPECT_DOUBLE_EQ(tempo[3].as<ExtendedTempoEvent>().bpm, 60.0);

    const auto tracks = tracksOf(sequence);
    // The conductor track held nothing but events for the tempo track, so it leaves no empty track
    // behind and the piano is at index 0.
    ASSERT_EQ(tracks.size(), 1u);
    const auto piano = eventsOf(tracks[0]);
    ASSERT_EQ(piano.size(), 5u);
    EXPECT_EQ(piano[0].metaPayload(), (Bytes{'P', 'i', 'a', 'n', 'o'}));
    EXPECT_EQ(piano[1].as<MIDIChannelMessage>().status, 0xC2);
    // A note-on and its note-off become one event. The velocity of the 0x82 message, 0x20, is kept
    // as the release velocity, while the E below ends with a note-on of velocity 0 and so has a
    // release velocity of 0.
    expectNote(piano[2], 0.0, {2, 0x3C, 0x64, 0x20, 0.5f});
    expectNote(piano[3], 0.5, {2, 0x40, 0x50, 0, 1.0f});
    EXPECT_DOUBLE_EQ(piano[4].time, 1.5);
    // The length comes from the end-of-track event at 3.5, not from the last event at 1.5;
    // otherwise the two beats of silence at the end would be lost.
    EXPECT_DOUBLE_EQ(lengthOf(tracks[0]), 3.5);

    // The file's ticks per beat are kept as a property of the tempo track. A new sequence starts
    // at 480, so 96 can only have come from the file's header.
    std::int16_t resolution = 0;
    std::uint32_t size = sizeof resolution;
    MusicTrackGetProperty(tempoTrackOf(sequence), kSequenceTrackProperty_TimeResolution, &resolution,
                          &size);
    EXPECT_EQ(resolution, 96);
}

TEST(MusicSequenceFileLoad, ChannelsToTracksGivesATrackPerChannelInOrderThenOneForTheRest) {
    // Channel 9 comes before channel 2 in the file, so the order of the resulting tracks has to
    // come from the channel numbers. The name sits in the first track and the lyrics in the
    // second, which shows that events without a channel are gathered from the whole file.
    const Bytes file = smfFile(
        1, 96,
        {endingNow({0x00, 0xFF, 0x03, 0x01, 'T'}),
         endingNow({0x00, 0x99, 0x24, 0x64, 0x10, 0x89, 0x24, 0x00,   // drums, channel 9
                    0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7,              // system exclusive
                    0x00, 0xB2, 0x07, 0x40,                          // channel 2
                    0x00, 0xFF, 0x05, 0x02, 'l', 'a'})});             // lyrics
    const MusicSequence sequence = load(file, kMusicSequenceLoadSMF_ChannelsToTracks);
    const auto tracks = tracksOf(sequence);
    ASSERT_EQ(tracks.size(), 3u);
    const auto channel2 = eventsOf(tracks[0]);
    ASSERT_EQ(channel2.size(), 1u);
    EXPECT_EQ(channel2[0].as<MIDIChannelMessage>().status, 0xB2);
    const auto channel9 = eventsOf(tracks[1]);
    ASSERT_EQ(channel9.size(), 1u);
    EXPECT_EQ(channel9[0].as<MIDINoteMessage>().channel, 9);
    const auto rest = eventsOf(tracks[2]);
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].metaPayload(), (Bytes{'T'}));
    EXPECT_EQ(rest[1].type, kMusicEventType_MIDIRawData);
    // In the file 0x03 after 0xF0 counts the bytes that follow. The loaded payload drops that
    // count but keeps the leading 0xF0, so it is the message as it would be sent.
    EXPECT_EQ(rest[1].rawPayload(), (Bytes{0xF0, 0x43, 0x10, 0xF7}));
    EXPECT_EQ(rest[2].metaPayload(), (Bytes{'l', 'a'}));
    // The track name of the first track goes to the last track here, whereas with PreserveTracks
    // it goes to the tempo track. With no tempo in the file, the tempo track stays empty.
    EXPECT_TRUE(eventsOf(tempoTrackOf(sequence)).empty());
}

TEST(MusicSequenceFileLoad, ConductorChannelEventsGoToAnExtraFirstTrack) {
    // The first track of a format 1 file normally feeds the tempo track, which is no place for a
    // program change. The two programs differ, 7 and 8, so the checks can tell which file track
    // each loaded track came from.
    const Bytes file = smfFile(1, 96, {endingNow({0x00, 0xC0, 0x07}), endingNow({0x00, 0xC1, 0x08})});
    const MusicSequence sequence = load(file, kMusicSequenceLoadSMF_PreserveTracks);
    const auto tracks = tracksOf(sequence);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(eventsOf(tracks[0])[0].as<MIDIChannelMessage>().data1, 7);
    EXPECT_EQ(eventsOf(tracks[1])[0].as<MIDIChannelMessage>().data1, 8);
}

TEST(MusicSequenceFileLoad, AFormat0FilesTempoGoesToTheTempoTrackAndTheRestStays) {
    // 0x0927C0 is 600 000 microseconds a beat, which is 100 beats a minute. In format 0 the single
    // track is both conductor and music, so its name stays beside the program change and only the
    // tempo is moved: two events remain.
    const Bytes file = smfFile(0, 480, {endingNow({0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,
                                                   0x00, 0xFF, 0x03, 0x01, 'A', 0x00, 0xC0, 0x01})});
    const MusicSequence sequence = load(file, kMusicSequenceLoadSMF_PreserveTracks);
    const auto tempo = eventsOf(tempoTrackOf(sequence));
    ASSERT_EQ(tempo.size(), 1u);
    EXPECT_DOUBLE_EQ(tempo[0].as<ExtendedTempoEvent>().bpm, 100.0);
    const auto tracks = tracksOf(sequence);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(eventsOf(tracks[0]).size(), 2u);
}

TEST(MusicSequenceFileLoad, NotesPairEarliestFirstAndEndWithTheirTrack) {
    // Two overlapping Cs, an E never released, a D released that never began.
    const Bytes file = smfFile(0, 4, {ending({0x00, 0x90, 0x3C, 0x10,
                                                 0x01, 0x90, 0x3C, 0x20,
                                                 0x01, 0x80, 0x3C, 0x01,   // ends the first C
                                                 0x00, 0x80, 0x3E, 0x00,   // no D sounds
                                                 0x00, 0x90, 0x40, 0x30,
                                                 0x02, 0x90, 0x3C, 0x00,   // ends the second C
                                                 0x04})});                 // end at tick 8
    const auto events = eventsOf(tracksOf(load(file, 0))[0]);
    // Seven messages make three notes: the note-off for D finds no sounding note and is dropped
    // without an event of its own.
    ASSERT_EQ(events.size(), 3u);
    // At 4 ticks a beat the first C runs from tick 0 to tick 2, which is 0.5 beats, and takes
    // release velocity 1 from the message that ended it. The second runs from tick 1 to tick 4, or
    // 0.75. The E starts at tick 2 and gets no note-off, so the end of the track at tick 8 closes
    // it after 6 ticks, or 1.5.
    expectNote(events[0], 0.0, {0, 0x3C, 0x10, 1, 0.5f});
    expectNote(events[1], 0.25, {0, 0x3C, 0x20, 0, 0.75f});
    expectNote(events[2], 0.5, {0, 0x40, 0x30, 0, 1.5f});
}

// Notes of one channel and key in two tracks of a file, overlapping: a C
// from 0 to 100 released at 64 in one, a C from 50 to 60 released at 16 in
// the other. Where the two tracks become one (a track per channel), the
// note-offs end the earliest sounding C, as any reader of the saved file
// pairs them; where they stay apart, each track pairs its own. Either way the
// file saved reads back to the same notes and saves to the same bytes.
TEST(MusicSequenceFileLoad, NotesPairInTheTrackTheyLandInSoASecondSaveChangesNothing) {
    // The deltas are 0x64 = 100 ticks for the first note, and 0x32 = 50 followed by 0x0A = 10 for
    // the second, which therefore ends at tick 60. The empty first track keeps the conductor role
    // away from the notes.
    const Bytes file = smfFile(1, 96, {endingNow({}),
                                       endingNow({0x00, 0x90, 0x3C, 0x64, 0x64, 0x80, 0x3C, 0x40}),
                                       endingNow({0x32, 0x90, 0x3C, 0x5A, 0x0A, 0x80, 0x3C, 0x10})});
    // In a merged track the note-off at tick 60 ends the C begun at 0, which lasts 60 ticks with
    // release 0x10, and the one at 100 ends the C begun at 50, which lasts 50 ticks with release
    // 0x40. Kept apart, the notes last 100 and 10 ticks.
    const struct {
        MusicSequenceLoadFlags flags;
        std::vector<std::vector<std::pair<double, MIDINoteMessage>>> notes;  // of each track
    } cases[] = {
        {kMusicSequenceLoadSMF_ChannelsToTracks,
         {{{0.0, {0, 0x3C, 0x64, 0x10, 60 / 96.0f}}, {50 / 96.0, {0, 0x3C, 0x5A, 0x40, 50 / 96.0f}}}}},
        {kMusicSequenceLoadSMF_PreserveTracks,
         {{{0.0, {0, 0x3C, 0x64, 0x40, 100 / 96.0f}}}, {{50 / 96.0, {0, 0x3C, 0x5A, 0x10, 10 / 96.0f}}}}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.flags);
        // The ASSERTs return from this lambda only, so the load and save steps after it still run
        // when the notes differ. The size checks must come before the loops, which index both
        // lists together.
        const auto expectNotes = [&](const MusicSequence& sequence) {
            const auto tracks = tracksOf(sequence);
            ASSERT_EQ(tracks.size(), one.notes.size());
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                const auto events = eventsOf(tracks[t]);
                ASSERT_EQ(events.size(), one.notes[t].size());
                for (std::size_t i = 0; i < events.size(); ++i) {
                    expectNote(events[i], one.notes[t][i].first, one.notes[t][i].second);
                }
            }
        };
        const MusicSequence first = load(file, one.flags);
        expectNotes(first);
        Bytes saved;
        // A resolution of 0 writes at the sequence's own 96 ticks a beat, so each note falls back
        // on the tick it was read from and the second save can match the first byte for byte.
        ASSERT_EQ(MusicSequenceFileCreateData(first, kMusicSequenceFile_MIDIType, 0, 0, &saved), noErr);
        const MusicSequence second = load(saved, one.flags);
        expectNotes(second);
        Bytes savedAgain;
        ASSERT_EQ(MusicSequenceFileCreateData(second, kMusicSequenceFile_MIDIType, 0, 0, &savedAgain), noErr);
        EXPECT_EQ(savedAgain, saved);
    }
}

// A note a track leaves sounding ends where the track it lands in ends: with
// a track per channel, the latest end of the file's tracks of its channel.
TEST(MusicSequenceFileLoad, ANoteLeftSoundingEndsWithTheTrackItLandsIn) {
    // At 4 ticks a beat the note's own track ends at tick 4 and the other track of channel 0 at
    // tick 12. Merged by channel, the note is held until 12 / 4 = 3 beats; kept in its own track,
    // it stops after 1.
    const Bytes file = smfFile(1, 4, {endingNow({}), ending({0x00, 0x90, 0x40, 0x30, 0x04}),
                                      ending({0x00, 0xB0, 0x07, 0x64, 0x0C})});
    const struct {
        MusicSequenceLoadFlags flags;
        float duration;
    } cases[] = {{kMusicSequenceLoadSMF_ChannelsToTracks, 3.0f}, {kMusicSequenceLoadSMF_PreserveTracks, 1.0f}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.flags);
        const auto events = eventsOf(tracksOf(load(file, one.flags))[0]);
        ASSERT_FALSE(events.empty());
        expectNote(events[0], 0.0, {0, 0x40, 0x30, 0, one.duration});
    }
}

TEST(MusicSequenceFileLoad, KeepsOddSetTempoEventsAndSystemMessagesAsTheyAre) {
    // A tempo of 0 microseconds has no beats-per-minute value, and two bytes are too few for a
    // tempo, so neither can become a tempo event. The 0xF7 escapes carry raw bytes after a length:
    // one system real-time message, one system common message, a loose packet and an empty one.
    const Bytes file = smfFile(0, 96, {endingNow({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,  // 0 µs
                                                  0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1,        // short
                                                  0x00, 0xF7, 0x01, 0xF8,                    // clock
                                                  0x00, 0xF7, 0x03, 0xF2, 0x10, 0x20,        // position
                                                  0x00, 0xF7, 0x02, 0x43, 0xF7,              // a packet
                                                  0x00, 0xF7, 0x00})});
    const MusicSequence sequence = load(file, 0);
    const auto tempo = eventsOf(tempoTrackOf(sequence));
    // Both stay in the tempo track as plain meta events, with the type 0x51 as the first byte of
    // the record and the payload untouched.
    ASSERT_EQ(tempo.size(), 2u);
    for (const auto& event : tempo) {
        EXPECT_EQ(event.type, kMusicEventType_Meta);
        EXPECT_EQ(event.record[0], 0x51);
    }
    EXPECT_EQ(tempo[1].metaPayload(), (Bytes{0x07, 0xA1}));
    const auto events = eventsOf(tracksOf(sequence)[0]);
    ASSERT_EQ(events.size(), 4u);
    // An escape that holds exactly one system message is read as that message, with its data bytes
    // in data1 and data2. The packet and the empty escape are not such messages and stay raw data,
    // the latter with an empty payload.
    EXPECT_EQ(events[0].as<MIDIChannelMessage>().status, 0xF8);
    const auto position = events[1].as<MIDIChannelMessage>();
    EXPECT_EQ(position.status, 0xF2);
    EXPECT_EQ(position.data1, 0x10);
    EXPECT_EQ(position.data2, 0x20);
    EXPECT_EQ(events[2].rawPayload(), (Bytes{0x43, 0xF7}));
    EXPECT_EQ(events[3].type, kMusicEventType_MIDIRawData);
    EXPECT_TRUE(events[3].rawPayload().empty());
}

TEST(MusicSequenceFileLoad, ReplacesTheSequencesTracksButKeepsItsTempoTrack) {
    // The sequence starts with two tracks and a tempo at beat 8, so the load has something to
    // replace in both places.
    auto made = zov::test::newSequence(2);
    const MusicTrack tempo = tempoTrackOf(made.sequence);
    MusicTrackNewExtendedTempoEvent(tempo, 8.0, 99.0);
    ASSERT_EQ(MusicSequenceFileLoadData(made.sequence, conductorAndPiano(), kMusicSequenceFile_AnyType,
                                        0),
              noErr);
    // The handle survives but its contents do not: the four events are those of the conductor
    // track, and the tempo put in at beat 8 would have made a fifth.
    EXPECT_EQ(tempoTrackOf(made.sequence), tempo);
    EXPECT_EQ(eventsOf(tempo).size(), 4u);
    // A handle to a replaced track is still held by the caller, so using it has to give an error
    // and must not reach one of the new tracks.
    const MIDIChannelMessage message{0xB0, 7, 1, 0};
    EXPECT_EQ(MusicTrackNewMIDIChannelEvent(made.tracks[0], 0.0, &message),
              kAudioToolboxErr_TrackNotFound);
}

TEST(MusicSequenceFileLoad, AFailedLoadLeavesTheSequenceAsItWas) {
    auto made = zov::test::newSequence(2);
    const MIDIChannelMessage message{0xB0, 7, 1, 0};
    MusicTrackNewMIDIChannelEvent(made.tracks[1], 3.0, &message);
    Bytes broken = conductorAndPiano();
    // This cuts off the last three bytes, FF 2F 00, so the piano track breaks off after the delta
    // time of its end. All that comes before is well formed, and a reader that filled the sequence
    // as it went would already have changed it.
    broken.resize(broken.size() - 3);
    EXPECT_EQ(MusicSequenceFileLoadData(made.sequence, broken, kMusicSequenceFile_MIDIType, 0),
              kAudioFileInvalidFileError);
    EXPECT_EQ(tracksOf(made.sequence), made.tracks);
    EXPECT_EQ(eventsOf(made.tracks[1]).size(), 1u);

    // The bytes are good here, so it is the file type alone that gets the call refused.
    EXPECT_EQ(MusicSequenceFileLoadData(made.sequence, conductorAndPiano(), 0x696D656C /* 'imel' */, 0),
              kAudio_ParamError);
    // Each way of having no file to read has its own status: a path that does not exist is not
    // found, a folder exists but cannot be read as a file, and a URL that is not a file URL is a
    // bad parameter.
    zov::test::TempDir folder;
    EXPECT_EQ(MusicSequenceFileLoad(made.sequence, URL::fileURL((folder / "none.mid").string()),
                                    kMusicSequenceFile_MIDIType, 0),
              kAudio_FileNotFoundError);
    EXPECT_EQ(MusicSequenceFileLoad(made.sequence, URL::fileURL(folder.str()),
                                    kMusicSequenceFile_MIDIType, 0),
              ioErr);
    EXPECT_EQ(MusicSequenceFileLoad(made.sequence, *URL::string("https://example.com/a.mid"),
                                    kMusicSequenceFile_MIDIType, 0),
              kAudio_ParamError);
    // Checked once more at the end, because each of the refused calls above also had to leave the
    // two tracks in place.
    EXPECT_EQ(tracksOf(made.sequence), made.tracks);
}

// A resolution of 0 means the sequence's own ticks per beat. The result is empty if the call fails
// without writing, so a comparison with an expected file then fails as well.
Bytes written(const MusicSequence& sequence, std::int16_t resolution = 0) {
    Bytes bytes;
    EXPECT_EQ(MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType,
                                          kMusicSequenceFileFlags_EraseFile, resolution, &bytes),
              noErr);
    return bytes;
}

TEST(MusicSequenceFileCreate, WritesTheTempoTrackThenEveryTrackByteForByte) {
    auto made = zov::test::newSequence(1);
    MusicTrackNewExtendedTempoEvent(tempoTrackOf(made.sequence), 0.0, 120.0);
    const MusicTrack& track = made.tracks[0];
    const MIDINoteMessage first{1, 60, 100, 64, 1.0f};
    const MIDINoteMessage second{1, 60, 90, 0, 0.5f};   // begins as the first ends
    const MIDINoteMessage instant{1, 62, 80, 0, 0.0f};  // begins and ends in one tick
    const MIDINoteMessage silent{1, 64, 0, 0, 1.0f};    // velocity 0: no file can hold it
    MusicTrackNewMIDINoteEvent(track, 0.0, &first);
    MusicTrackNewMIDINoteEvent(track, 1.0, &second);
    MusicTrackNewMIDINoteEvent(track, 1.0, &instant);
    MusicTrackNewMIDINoteEvent(track, 1.0, &silent);
    // On the wire 0xFF is a system reset, but in a file the same byte begins a meta event. It can
    // only be saved inside a 0xF7 escape, as F7 01 FF.
    const MIDIChannelMessage reset{0xFF, 0, 0, 0};
    MusicTrackNewMIDIChannelEvent(track, 2.0, &reset);
    const Bytes sysex = zov::test::rawDataBlock({0xF0, 0x7E, 0xF7});
    MusicTrackNewMIDIRawDataEvent(track, 2.0, reinterpret_cast<const MIDIRawData*>(sysex.data()),
                                  sysex.size());
    // An end of track put in by hand at beat 2.5. Written as it stands, it would end the track
    // before its length of 4.0, so it must leave no trace in the expected bytes.
    const Bytes endOfTrack = zov::test::metaEventBlock(0x2F, {});
    MusicTrackNewMetaEvent(track, 2.5, reinterpret_cast<const MIDIMetaEvent*>(endOfTrack.data()),
                           endOfTrack.size());
    // This event has no counterpart in the expected bytes either: the track there starts with the
    // note-on.
    const ParameterEvent parameter{1, 0, 0, 0.5f};
    MusicTrackNewParameterEvent(track, 0.0, &parameter);
    double length = 4.0;
    MusicTrackSetProperty(track, kSequenceTrackProperty_TrackLength, &length, sizeof length);

    // At 2 ticks a beat the first note runs from tick 0 to 2, the second from 2 to 3, and the
    // reset and the system exclusive fall on tick 4. The track length of 4.0 beats is tick 8,
    // hence the last delta of 4. On tick 2 the order matters: were the note-off for key 0x3C
    // written after the second note-on, a reader would still pair it with the first, but a
    // synthesizer could cut the new note short.
    const Bytes expected = smfFile(
        1, 2,
        {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00},
         {0x00, 0x91, 0x3C, 0x64,
          0x02, 0x81, 0x3C, 0x40,  // the first note ends before the second begins
          0x00, 0x91, 0x3C, 0x5A,
          0x00, 0x91, 0x3E, 0x50,
          0x00, 0x81, 0x3E, 0x00,  // the instant note ends after it began
          0x01, 0x81, 0x3C, 0x00,
          0x01, 0xF7, 0x01, 0xFF,  // a system message in an escape
          0x00, 0xF0, 0x02, 0x7E, 0xF7,
          0x04, 0xFF, 0x2F, 0x00}});  // one end of track, at the length
    EXPECT_EQ(written(made.sequence, 2), expected);
}

TEST(MusicSequenceFileCreate, ClampsTempoToWhatAFileHolds) {
    auto made = zov::test::newSequence(0);
    const MusicTrack tempo = tempoTrackOf(made.sequence);
    // The field has 24 bits, so its largest value is 0xFFFFFF = 16 777 215 microseconds, about 3.6
    // beats a minute, and anything slower is held there. At the other end the value stops at 1,
    // since 0 would be no tempo at all.
    MusicTrackNewExtendedTempoEvent(tempo, 0.0, 1.0);    // 60 000 000 µs a beat
    MusicTrackNewExtendedTempoEvent(tempo, 1.0, 1e12);   // less than one
    const Bytes expected = smfFile(1, 1, {{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,
                                           0x01, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01,
                                           0x00, 0xFF, 0x2F, 0x00}});
    EXPECT_EQ(written(made.sequence, 1), expected);
}

TEST(MusicSequenceFileCreate, LeavesOutWhatNoReaderTakesBackAndSaysSo) {
    // A file from elsewhere with a short set-tempo event, which the reader
    // keeps as a meta event, and events put in by hand.
    const MusicSequence sequence = load(smfFile(0, 1, {endingNow({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1,
                                                                  0x00, 0xC0, 0x05})}),
                                        0);
    const MusicTrack tempo = tempoTrackOf(sequence);
    const MusicTrack track = tracksOf(sequence)[0];
    // Each block is built for one call and lives until that call returns. The status is checked
    // because the sequence itself takes payloads of the wrong size; it is the writer that leaves
    // them out.
    const auto addMeta = [](const MusicTrack& to, double at, std::uint8_t type, const Bytes& payload) {
        const Bytes block = zov::test::metaEventBlock(type, payload);
        EXPECT_EQ(MusicTrackNewMetaEvent(to, at, reinterpret_cast<const MIDIMetaEvent*>(block.data()),
                                         block.size()),
                  noErr);
    };
    // Most types need an exact payload size: three bytes for 0x51, four for 0x58, five for 0x54,
    // two for 0x59. Size alone is not enough, as the minute of 60 and the key of eight sharps
    // show. 0xF9 is -7 as a signed byte, seven flats, the lowest key there is. Type 0x00 may be
    // empty but may not have one byte.
    const struct {
        std::uint8_t type;
        Bytes payload;
        bool fits;
    } metas[] = {
        {0x51, {0x07, 0xA1, 0x20, 0x00}, false},
        {0x51, {0x07, 0xA1, 0x20}, true},
        {0x58, {0x03, 0x02, 0x18}, false},
        {0x58, {0x03, 0x02, 0x18, 0x08}, true},
        {0x54, {0x60, 0x3C, 0x00, 0x00, 0x00}, false},  // minute 60
        {0x54, {0x60, 0x3B, 0x3B, 0x18, 0x63}, true},
        {0x59, {0x08, 0x00}, false},  // eight sharps
        {0x59, {0xF9, 0x02}, false},  // a mode of 2
        {0x59, {0xF9, 0x01}, true},
        {0x00, {0x01}, false},
        {0x00, {}, true},
        {0x20, {}, false},
        {0x21, {}, true},
        {0x7F, {}, true},
    };
    // Tempo, time signature and SMPTE offset go into the tempo track, the rest into the ordinary
    // one. All are put at beat 1, so in the file they follow one another with a delta of 0.
    for (const auto& meta : metas) {
        addMeta(meta.type == 0x51 || meta.type == 0x54 || meta.type == 0x58 ? tempo : track, 1.0, meta.type,
                meta.payload);
    }
    addMeta(track, 1.0, 0x2F, {});

    // The capture has to exist before the save, because the warnings are given while the file is
    // being written.
    platform::LineCapture lines;
    const Bytes file = written(sequence);
    // The first event kept in the tempo track has a delta of 1 although the short tempo stood at
    // beat 0: deltas are counted between the events written, so one left out does not shift those
    // after it.
    EXPECT_EQ(file, smfFile(1, 1,
                            {{0x01, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                              0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,
                              0x00, 0xFF, 0x54, 0x05, 0x60, 0x3B, 0x3B, 0x18, 0x63,
                              0x00, 0xFF, 0x2F, 0x00},
                             {0x00, 0xC0, 0x05,
                              0x01, 0xFF, 0x59, 0x02, 0xF9, 0x01,
                              0x00, 0xFF, 0x00, 0x00,
                              0x00, 0xFF, 0x21, 0x00,
                              0x00, 0xFF, 0x7F, 0x00,
                              0x00, 0xFF, 0x2F, 0x00}}));
    // There is one line for each type, in rising order of type, with the end of track last. Type
    // 0x51 counts two events, the short one from the loaded file and the four-byte one from the
    // table, and 0x59 counts its two bad keys.
    EXPECT_EQ(lines.lines(),
              (std::vector<std::string>{
                  "MusicSequence: WARNING: 1 event of meta type 0x00 not saved: their data do not fit the type.",
                  "MusicSequence: WARNING: 1 event of meta type 0x20 not saved: their data do not fit the type.",
                  "MusicSequence: WARNING: 2 events of meta type 0x51 not saved: their data do not fit the type.",
                  "MusicSequence: WARNING: 1 event of meta type 0x54 not saved: their data do not fit the type.",
                  "MusicSequence: WARNING: 1 event of meta type 0x58 not saved: their data do not fit the type.",
                  "MusicSequence: WARNING: 2 events of meta type 0x59 not saved: their data do not fit the type.",
                  "MusicSequence: WARNING: 1 event of end of track not saved: a track of a MIDI file ends once, "
                  "after its last event."}));

    // What was written reads back in an independent reader.
    if (zov::test::midoIsInstalled()) {
        zov::test::TempDir folder;
        const std::string path = (folder / "written.mid").string();
        ASSERT_EQ(MusicSequenceFileCreate(sequence, URL::fileURL(path), kMusicSequenceFile_MIDIType,
                                          kMusicSequenceFileFlags_EraseFile, 0),
                  noErr);
        const auto listing = zov::test::midoListing({path}).at(path);
        // Three events in the first track and five in the second make 8; the two ends of track are
        // not among them.
        EXPECT_EQ(listing.size(), 8u);
    }
}

TEST(MusicSequenceFileCreate, UsesTheSequencesResolutionUnlessToldOtherwise) {
    const MusicSequence sequence = load(conductorAndPiano(), 0);
    const Bytes same = written(sequence);
    // Loading what was saved and saving it again gives the same bytes, so a round trip loses
    // nothing the writer had put in.
    EXPECT_EQ(written(load(same, 0)), same);
    // Bytes 12 and 13 of a file are the ticks per beat, high byte first, after the 8 bytes of
    // chunk header, the format and the track count. 0x01E0 is 480.
    EXPECT_EQ(same[12], 0);
    EXPECT_EQ(same[13], 96);
    const Bytes finer = written(sequence, 480);
    EXPECT_EQ(finer[12], 0x01);
    EXPECT_EQ(finer[13], 0xE0);
    // The same music either way.
    const auto fromSame = eventsOf(tracksOf(load(same, 0))[0]);
    const auto fromFiner = eventsOf(tracksOf(load(finer, 0))[0]);
    ASSERT_EQ(fromSame.size(), fromFiner.size());
    for (std::size_t i = 0; i < fromSame.size(); ++i) {
        // Exact equality is right here: 480 is five times 96, so each tick maps to a whole tick,
        // as 48 / 96 and 240 / 480 are both 0.5.
        EXPECT_EQ(fromSame[i].time, fromFiner[i].time);
        EXPECT_EQ(fromSame[i].record, fromFiner[i].record);
    }
}

TEST(MusicSequenceFileCreate, RefusesTimesAFileCannotHold) {
    auto made = zov::test::newSequence(1);
    const MIDIChannelMessage message{0xB0, 7, 1, 0};
    // A delta time has at most four bytes of seven bits, so it ends at 0x0FFFFFFF = 268 435 455
    // ticks. Beat 600 000 is past that at 480 ticks a beat, but at 100 it is 60 000 000 ticks and
    // fits.
    MusicTrackNewMIDIChannelEvent(made.tracks[0], 600000.0, &message);  // 288 000 000 ticks
    Bytes bytes{1, 2, 3};
    EXPECT_EQ(MusicSequenceFileCreateData(made.sequence, kMusicSequenceFile_MIDIType, 0, 480, &bytes),
              kAudio_ParamError);
    // A refused save leaves the caller's bytes alone, so a failure cannot be mistaken for a short
    // file.
    EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(MusicSequenceFileCreateData(made.sequence, kMusicSequenceFile_MIDIType, 0, 100, &bytes),
              noErr);
    EXPECT_EQ(MusicSequenceFileCreateData(made.sequence, kMusicSequenceFile_MIDIType, 0, -1, &bytes),
              kAudio_ParamError);
    // Loading accepts the "any" type because the data can tell what they are; for saving, the
    // caller has to name one.
    EXPECT_EQ(MusicSequenceFileCreateData(made.sequence, kMusicSequenceFile_AnyType, 0, 0, &bytes),
              kAudio_ParamError);
}

// A file holds as many tracks as its header counts, 65535, the tempo track
// among them: a sequence of as many is saved and read back whole with every
// track, and one of a track more is refused before a byte is written.
TEST(MusicSequenceFileCreate, WritesAsManyTracksAsAFileHoldsAndTheReaderTakesThemAll) {
    // One less than the maximum, because the tempo track takes up one of the places in the file's
    // 16-bit track count.
    auto made = zov::test::newSequence(static_cast<int>(kMusicSequenceFileMaximumTracks - 1));
    const MIDIChannelMessage message{0xB5, 7, 1, 0};
    // The only event is in the last track, so finding it again shows that tracks were neither
    // dropped nor shifted along the way.
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(made.tracks.back(), 2.0, &message), noErr);
    const Bytes bytes = written(made.sequence);
    const MusicSequence loaded = load(bytes, kMusicSequenceLoadSMF_PreserveTracks);
    const auto tracks = tracksOf(loaded);
    ASSERT_EQ(tracks.size(), kMusicSequenceFileMaximumTracks - 1);
    const auto last = eventsOf(tracks.back());
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].time, 2.0);

    // With one more track the count would be 65536, which wraps to 0 in 16 bits, so the save has
    // to be refused.
    MusicTrack more;
    ASSERT_EQ(MusicSequenceNewTrack(made.sequence, &more), noErr);
    Bytes refused{1, 2, 3};
    EXPECT_EQ(MusicSequenceFileCreateData(made.sequence, kMusicSequenceFile_MIDIType, 0, 0, &refused),
              kAudio_ParamError);
    EXPECT_EQ(refused, (Bytes{1, 2, 3}));
}

TEST(MusicSequenceFileCreate, ReplacesAFileOnlyWhenToldAndNeverHalfway) {
    zov::test::TempDir folder;
    const auto path = folder / "song.mid";
    const URL url = URL::fileURL(path.string());
    const MusicSequence sequence = load(conductorAndPiano(), 0);
    ASSERT_EQ(MusicSequenceFileCreate(sequence, url, kMusicSequenceFile_MIDIType, 0, 0), noErr);
    const std::string first = zov::test::readFile(path);
    // The resolution differs from the first save, so had the file been overwritten despite the
    // error, its bytes would differ and the next check would notice.
    EXPECT_EQ(MusicSequenceFileCreate(sequence, url, kMusicSequenceFile_MIDIType, 0, 480), dupFNErr);
    EXPECT_EQ(zov::test::readFile(path), first);
    ASSERT_EQ(MusicSequenceFileCreate(sequence, url, kMusicSequenceFile_MIDIType,
                                      kMusicSequenceFileFlags_EraseFile, 480),
              noErr);
    EXPECT_NE(zov::test::readFile(path), first);

    // A save that fails leaves the file that was there, and nothing else.
    auto far = zov::test::newSequence(1);
    const MIDIChannelMessage message{0xB0, 7, 1, 0};
    // Beat 1e9 is far beyond the largest delta time at any resolution of one tick or more, so this
    // save fails even though it is allowed to replace the file.
    MusicTrackNewMIDIChannelEvent(far.tracks[0], 1e9, &message);
    const std::string before = zov::test::readFile(path);
    EXPECT_EQ(MusicSequenceFileCreate(far.sequence, url, kMusicSequenceFile_MIDIType,
                                      kMusicSequenceFileFlags_EraseFile, 0),
              kAudio_ParamError);
    EXPECT_EQ(zov::test::readFile(path), before);
    // Exactly one entry in the folder means that no partial or temporary file stays behind after
    // the failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
    // The save does not create missing folders: with no folder to hold the new file, it reports
    // that as not found.
    EXPECT_EQ(MusicSequenceFileCreate(sequence, URL::fileURL((folder / "no" / "x.mid").string()),
                                      kMusicSequenceFile_MIDIType, kMusicSequenceFileFlags_EraseFile, 0),
              kAudio_FileNotFoundError);

    MusicSequence read;
    NewMusicSequence(&read);
    // The file on disk is still the one saved at 480 ticks a beat, and it loads with all five
    // piano events after the failed saves around it.
    ASSERT_EQ(MusicSequenceFileLoad(read, url, kMusicSequenceFile_MIDIType, 0), noErr);
    EXPECT_EQ(eventsOf(tracksOf(read)[0]).size(), 5u);
}

TEST(MusicSequenceFileFaults, LoadAndSaveCanBeMadeToFail) {
    // The scope has to outlive both calls, and it ends the faults however the test is left, so
    // none of them reaches a later test.
    faults::FaultScope scope;
    auto made = zov::test::newSequence(1);
    // Two different statuses show that each call answers with its own fault. The bytes given to
    // the load are good, so without the fault the sequence's track would have been replaced, which
    // the last check rules out.
    faults::failNextCalls(faults::Call::MusicSequenceFileLoadData, -66);
    faults::failNextCalls(faults::Call::MusicSequenceFileCreateData, -67);
    EXPECT_EQ(MusicSequenceFileLoadData(made.sequence, conductorAndPiano(), 0, 0), -66);
    Bytes bytes;
    EXPECT_EQ(MusicSequenceFileCreateData(made.sequence, kMusicSequenceFile_MIDIType, 0, 0, &bytes), -67);
    EXPECT_EQ(tracksOf(made.sequence), made.tracks);
}

}  // namespace
