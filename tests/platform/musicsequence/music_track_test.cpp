// Events in a track: their order, the checks on their records, the track's
// properties and the range edits.
#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/music_track.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

using namespace platform::musicsequence;
using zov::test::Bytes;
using zov::test::addMarker;
using zov::test::eventsOf;
using zov::test::newSequence;

// Calls the track functions on small sequences built by the fixtures and compares what the tracks
// hold afterwards. The ordering and range tests use markers, channel messages whose second data
// byte serves as a name, so that a whole track reads as a list of (time, name) pairs. Where calls
// are refused, the tests check the returned status and then that the track or its properties are
// as before. Properties are read and set mostly through two small typed helpers, and the range
// tests share a fixture that is filled anew for each test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The events as (time, name) for tracks made of markers.
std::vector<std::pair<double, int>> markers(const MusicTrack& track) {
    std::vector<std::pair<double, int>> seen;
    for (const auto& event : eventsOf(track)) {
        // The name is taken from data2 without a look at the event's type, so this suits only
        // tracks that hold nothing but channel messages.
        seen.emplace_back(event.time, event.as<MIDIChannelMessage>().data2);
    }
    return seen;
}

// The names give the order of adding, so names must rise within one time: 2 then 5 at 1.0, and 1
// then 3 at 2.0. Marker 4 is added fourth but leads the list, which also shows that a time before
// 0 is accepted.
TEST(MusicTrack, EventsStandInTimeOrderAndInTheOrderOfAddingWithinATime) {
    auto made = newSequence(1);
    addMarker(made.tracks[0], 2.0, 1);
    addMarker(made.tracks[0], 1.0, 2);
    addMarker(made.tracks[0], 2.0, 3);
    addMarker(made.tracks[0], -0.5, 4);
    addMarker(made.tracks[0], 1.0, 5);
    const std::vector<std::pair<double, int>> expected{{-0.5, 4}, {1.0, 2}, {1.0, 5}, {2.0, 1}, {2.0, 3}};
    EXPECT_EQ(markers(made.tracks[0]), expected);
}

// Each note and message case spoils one field of an otherwise good record, so that the refusal can
// be put down to that field.
TEST(MusicTrack, RecordsAFileCannotCarryAreRefusedAndNothingIsAdded) {
    auto made = newSequence(1);
    const MusicTrack& track = made.tracks[0];
    struct NoteCase {
        MIDINoteMessage note;
        double time;
    };
    // In turn: channel 16 (the last one is 15), key 128, velocity 128, release velocity 200, a
    // negative length and a NaN length; then a good note at a NaN time and at an infinite one.
    const NoteCase notes[] = {
        {{16, 60, 100, 0, 1.0f}, 0.0},  {{0, 128, 100, 0, 1.0f}, 0.0},
        {{0, 60, 128, 0, 1.0f}, 0.0},   {{0, 60, 100, 200, 1.0f}, 0.0},
        {{0, 60, 100, 0, -1.0f}, 0.0},  {{0, 60, 100, 0, std::nanf("")}, 0.0},
        {{0, 60, 100, 0, 1.0f}, kNaN},  {{0, 60, 100, 0, 1.0f}, kInfinity},
    };
    for (const auto& [note, time] : notes) {
        // The fields are bytes, which a stream would print as characters; int{} makes them
        // numbers.
        SCOPED_TRACE(testing::Message() << int{note.channel} << " " << int{note.note} << " "
                                        << int{note.velocity} << " " << note.duration << " @" << time);
        EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, time, &note), kAudio_ParamError);
    }
    // Status 0xF2, the song position pointer, has two data bytes, so its second one is checked
    // just as that of a control change is.
    const MIDIChannelMessage messages[] = {
        {0x7F, 0, 0, 0},     // not a status
        {0xB0, 0x80, 0, 0},  // a data byte with its high bit
        {0xB0, 7, 0xFF, 0},
        {0xF2, 0x10, 0x80, 0},
    };
    for (const auto& message : messages) {
        SCOPED_TRACE(int{message.status});
        EXPECT_EQ(MusicTrackNewMIDIChannelEvent(track, 0.0, &message), kAudio_ParamError);
    }
    // These go to the tempo track, which accepts the same call with 90 bpm in the next test, so it
    // is the value that is refused and not the track.
    for (const double bpm : {0.0, -120.0, kNaN, kInfinity}) {
        SCOPED_TRACE(bpm);
        MusicTrack tempo;
        MusicSequenceGetTempoTrack(made.sequence, &tempo);
        EXPECT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, bpm), kAudio_ParamError);
    }
    ExtendedNoteOnEvent extended;
    extended.extendedParams.argCount = 4;
    EXPECT_EQ(MusicTrackNewExtendedNoteEvent(track, 0.0, &extended), kAudio_ParamError);
    EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, 0.0, nullptr), kAudio_ParamError);

    // A length field that claims more than its block holds.
    Bytes meta = zov::test::metaEventBlock(0x01, {'a', 'b', 'c'});
    // The block has 8 bytes ahead of its three letters and so is 11 long. Handed in as 10, its
    // length field of 3 reaches one byte past the end.
    EXPECT_EQ(MusicTrackNewMetaEvent(track, 0.0, reinterpret_cast<const MIDIMetaEvent*>(meta.data()),
                                     meta.size() - 1),
              kAudio_ParamError);
    Bytes raw = zov::test::rawDataBlock({0xF0, 0x01, 0xF7});
    EXPECT_EQ(MusicTrackNewMIDIRawDataEvent(track, 0.0, reinterpret_cast<const MIDIRawData*>(raw.data()),
                                            raw.size() - 1),
              kAudio_ParamError);
    // Three bytes cannot hold even the 32-bit length at the front of the record, so the size has
    // to be checked before that length is read.
    EXPECT_EQ(MusicTrackNewUserEvent(track, 0.0, reinterpret_cast<const MusicEventUserData*>(raw.data()),
                                     3),
              kAudio_ParamError);
    // This has to stand before the program change below, the one call on this track that succeeds.
    EXPECT_TRUE(eventsOf(track).empty());

    // Data bytes a status does not use are not looked at.
    const MIDIChannelMessage programChange{0xC3, 5, 0xFF, 0};
    // A program change has a single data byte, so 0xFF in the second is accepted here, while the
    // control change above is refused for the same value.
    EXPECT_EQ(MusicTrackNewMIDIChannelEvent(track, 0.0, &programChange), noErr);
}

// The refused records are well formed, so the status must name the track as the reason
// (kAudioToolboxErr_IllegalTrackDestination) and not the record (kAudio_ParamError).
TEST(MusicTrack, TheTempoTrackTakesTempoAndMetaEventsOnly) {
    auto made = newSequence(0);
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(made.sequence, &tempo);
    const MIDINoteMessage note{0, 60, 100, 0, 1.0f};
    const MIDIChannelMessage message{0xB0, 7, 100, 0};
    const Bytes raw = zov::test::rawDataBlock({0xF0, 0xF7});
    // A time signature as MIDI files store it: the lower number is a power of two, so 4 and 2 mean
    // 4/4.
    const Bytes meta = zov::test::metaEventBlock(0x58, {4, 2, 24, 8});
    EXPECT_EQ(MusicTrackNewMIDINoteEvent(tempo, 0.0, &note), kAudioToolboxErr_IllegalTrackDestination);
    EXPECT_EQ(MusicTrackNewMIDIChannelEvent(tempo, 0.0, &message),
              kAudioToolboxErr_IllegalTrackDestination);
    EXPECT_EQ(MusicTrackNewMIDIRawDataEvent(tempo, 0.0,
                                            reinterpret_cast<const MIDIRawData*>(raw.data()), raw.size()),
              kAudioToolboxErr_IllegalTrackDestination);
    EXPECT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, 90.0), noErr);
    EXPECT_EQ(MusicTrackNewMetaEvent(tempo, 0.0, reinterpret_cast<const MIDIMetaEvent*>(meta.data()),
                                     meta.size()),
              noErr);
    // The tempo and the meta event; the three refused calls left nothing behind.
    EXPECT_EQ(eventsOf(tempo).size(), 2u);
}

TEST(MusicTrack, AVariableLengthRecordComesBackWithItsOwnSizeAndSafePadding) {
    auto made = newSequence(1);
    const Bytes empty = zov::test::metaEventBlock(0x01, {});
    ASSERT_EQ(MusicTrackNewMetaEvent(made.tracks[0], 0.0,
                                     reinterpret_cast<const MIDIMetaEvent*>(empty.data()), empty.size()),
              noErr);
    const Bytes text = zov::test::metaEventBlock(0x03, {'B', 'a', 's', 's'});
    // The block may be larger than the record it holds.
    Bytes roomy = text;
    // The filler is neither zero nor part of the text, so a copy that took in the whole 64-byte
    // block would show in the comparison with `text` below.
    roomy.resize(64, 0xEE);
    ASSERT_EQ(MusicTrackNewMetaEvent(made.tracks[0], 1.0,
                                     reinterpret_cast<const MIDIMetaEvent*>(roomy.data()), roomy.size()),
              noErr);

    MusicEventIterator iterator;
    ASSERT_EQ(NewMusicEventIterator(made.tracks[0], &iterator), noErr);
    const void* data = nullptr;
    std::uint32_t size = 0;
    // Null is accepted for the time and the type, which are not wanted here.
    ASSERT_EQ(MusicEventIteratorGetEventInfo(iterator, nullptr, nullptr, &data, &size), noErr);
    // Eight bytes stand ahead of the payload, so an empty one gives 8, and the four letters of the
    // second event give 8 + 4 = 12. The byte read next, data[0], lies just behind the reported
    // size and must still be there and be zero.
    EXPECT_EQ(size, 8u);
    // A reader that takes the declared struct (one data byte) stays inside
    // the copy even for an empty payload.
    const auto* record = static_cast<const MIDIMetaEvent*>(data);
    EXPECT_EQ(record->data[0], 0);
    MusicEventIteratorNextEvent(iterator);
    ASSERT_EQ(MusicEventIteratorGetEventInfo(iterator, nullptr, nullptr, &data, &size), noErr);
    EXPECT_EQ(size, 12u);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    EXPECT_EQ(Bytes(bytes, bytes + size), text);
    DisposeMusicEventIterator(iterator);
}

// Reads a property with a buffer of exactly the size of Value; the size goes in as the room
// offered and must come back unchanged. A failed call is recorded but does not stop the test,
// which then goes on with the zeroed value.
template <typename Value>
Value property(const MusicTrack& track, std::uint32_t id) {
    Value value{};
    std::uint32_t size = sizeof value;
    EXPECT_EQ(MusicTrackGetProperty(track, id, &value, &size), noErr);
    EXPECT_EQ(size, sizeof value);
    return value;
}

// The size sent is that of the argument's type, so the type has to be the property's own: -1.5 for
// a double, std::uint8_t{1} for a flag. A plain 1 would send four bytes.
template <typename Value>
OSStatus setProperty(const MusicTrack& track, std::uint32_t id, const Value& value) {
    return MusicTrackSetProperty(track, id, &value, sizeof value);
}

TEST(MusicTrackProperties, StartEmptyAndKeepWhatIsSet) {
    auto made = newSequence(1);
    const MusicTrack& track = made.tracks[0];
    EXPECT_EQ(property<MusicTrackLoopInfo>(track, kSequenceTrackProperty_LoopInfo).loopDuration, 0.0);
    EXPECT_EQ(property<double>(track, kSequenceTrackProperty_OffsetTime), 0.0);
    EXPECT_EQ(property<std::uint8_t>(track, kSequenceTrackProperty_MuteStatus), 0);
    EXPECT_EQ(property<double>(track, kSequenceTrackProperty_TrackLength), 0.0);

    EXPECT_EQ(setProperty(track, kSequenceTrackProperty_LoopInfo, MusicTrackLoopInfo{2.0, 3}), noErr);
    EXPECT_EQ(setProperty(track, kSequenceTrackProperty_OffsetTime, -1.5), noErr);
    EXPECT_EQ(setProperty(track, kSequenceTrackProperty_SoloStatus, std::uint8_t{1}), noErr);
    const auto loop = property<MusicTrackLoopInfo>(track, kSequenceTrackProperty_LoopInfo);
    EXPECT_EQ(loop.loopDuration, 2.0);
    EXPECT_EQ(loop.numberOfLoops, 3);
    EXPECT_EQ(property<double>(track, kSequenceTrackProperty_OffsetTime), -1.5);
    EXPECT_EQ(property<std::uint8_t>(track, kSequenceTrackProperty_SoloStatus), 1);
    // Solo was set just before; mute must still be 0, as the two flags are kept apart.
    EXPECT_EQ(property<std::uint8_t>(track, kSequenceTrackProperty_MuteStatus), 0);
}

TEST(MusicTrackProperties, AutomatedParametersAnswerInTheSizeAskedFor) {
    auto made = newSequence(1);
    const MusicTrack& track = made.tracks[0];
    EXPECT_EQ(setProperty(track, kSequenceTrackProperty_AutomatedParameters, std::uint8_t{1}), noErr);
    // Only the first byte may change. The 0xAA bytes behind it would give away a write of the full
    // 32-bit value into a buffer said to hold one byte.
    std::uint8_t buffer[8] = {0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    std::uint32_t size = 1;
    EXPECT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_AutomatedParameters, buffer, &size),
              noErr);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 0xAA);  // one byte asked for, one written
    EXPECT_EQ(property<std::uint32_t>(track, kSequenceTrackProperty_AutomatedParameters), 1u);
}

TEST(MusicTrackProperties, TheLengthIsTheLaterOfTheLengthSetAndTheLastEventsEnd) {
    auto made = newSequence(1);
    const MusicTrack& track = made.tracks[0];
    addMarker(track, 3.0, 1);
    EXPECT_EQ(property<double>(track, kSequenceTrackProperty_TrackLength), 3.0);
    // The note ends at 2.0 + 2.5 = 4.5, past the marker at 3.0, although the marker starts later.
    // The length has to come from the latest end, not from the event that stands last.
    const MIDINoteMessage note{0, 60, 100, 0, 2.5f};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 2.0, &note), noErr);
    EXPECT_EQ(property<double>(track, kSequenceTrackProperty_TrackLength), 4.5);
    EXPECT_EQ(setProperty(track, kSequenceTrackProperty_TrackLength, 8.0), noErr);
    EXPECT_EQ(property<double>(track, kSequenceTrackProperty_TrackLength), 8.0);
    // Setting 0.0 takes back the 8.0 but cannot cut the track short of its events: the later of
    // 0.0 and 4.5 is 4.5.
    EXPECT_EQ(setProperty(track, kSequenceTrackProperty_TrackLength, 0.0), noErr);
    EXPECT_EQ(property<double>(track, kSequenceTrackProperty_TrackLength), 4.5);
}

TEST(MusicTrackProperties, BadSizesValuesAndPropertiesAreRefusedAndWriteNothing) {
    auto made = newSequence(1);
    const MusicTrack& track = made.tracks[0];
    std::uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xAA);
    // One byte too few for a double. Both the size and the buffer must come back untouched.
    std::uint32_t size = 7;
    EXPECT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, buffer, &size),
              kAudio_ParamError);
    EXPECT_EQ(size, 7u);
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](auto b) { return b == 0xAA; }));
    // All 16 bytes are offered from here on, so lack of room cannot be the reason for the next
    // refusals.
    size = sizeof buffer;
    EXPECT_EQ(MusicTrackGetProperty(track, 99, buffer, &size), kAudio_ParamError);
    // The time resolution belongs to the tempo track and is only read.
    EXPECT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TimeResolution, buffer, &size),
              kAudio_ParamError);
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(made.sequence, &tempo);
    EXPECT_EQ(setProperty(tempo, kSequenceTrackProperty_TimeResolution, std::int16_t{96}),
              kAudio_ParamError);

    for (const double length : {-1.0, kNaN, kInfinity}) {
        EXPECT_EQ(setProperty(track, kSequenceTrackProperty_TrackLength, length), kAudio_ParamError);
        EXPECT_EQ(setProperty(track, kSequenceTrackProperty_LoopInfo, MusicTrackLoopInfo{length, 1}),
                  kAudio_ParamError);
    }
    // An offset may be negative, as the -1.5 set in an earlier test shows, unlike a length or a
    // loop duration; NaN is refused for it too.
    EXPECT_EQ(setProperty(track, kSequenceTrackProperty_OffsetTime, kNaN), kAudio_ParamError);
    // Four bytes are half a double; the call after it has the right size but no data.
    EXPECT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_OffsetTime, buffer, 4),
              kAudio_ParamError);
    EXPECT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_MuteStatus, nullptr, 1),
              kAudio_ParamError);
    // Read after all the refused settings, so both must still have the 0.0 they start with.
    EXPECT_EQ(property<double>(track, kSequenceTrackProperty_TrackLength), 0.0);
    EXPECT_EQ(property<double>(track, kSequenceTrackProperty_OffsetTime), 0.0);
}

// Range edits on a track of markers 1 to 5 at beats 0 to 4.
class MusicTrackRanges : public testing::Test {
protected:
    // Runs before each test, so edits made by one test do not reach the next. The second track
    // stays empty as a target for copies.
    void SetUp() override {
        made_ = newSequence(2);
        for (int i = 0; i < 5; ++i) {
            addMarker(track(), i, static_cast<std::uint8_t>(i + 1));
        }
    }
    const MusicTrack& track() const { return made_.tracks[0]; }
    const MusicTrack& other() const { return made_.tracks[1]; }

    // track() and other() return references into this member, so it must not be replaced while
    // they are in use.
    zov::test::SequenceWithTracks made_;
};

using Markers = std::vector<std::pair<double, int>>;

// Markers at 1 and 2 go, while the one at 3, the end of the range, stays. With the end-of-track
// value as the end, the last marker at 4 is removed as well.
TEST_F(MusicTrackRanges, ClearRemovesTheHalfOpenRange) {
    EXPECT_EQ(MusicTrackClear(track(), 1.0, 3.0), noErr);
    EXPECT_EQ(markers(track()), (Markers{{0, 1}, {3, 4}, {4, 5}}));
    EXPECT_EQ(MusicTrackClear(track(), 0.0, kMusicTimeStamp_EndOfTrack), noErr);
    EXPECT_TRUE(markers(track()).empty());
}

// Equal ends are refused too: an empty range is an error and not an edit that does nothing.
TEST_F(MusicTrackRanges, ARangeMustRunForwards) {
    EXPECT_EQ(MusicTrackClear(track(), 2.0, 2.0), kAudio_ParamError);
    EXPECT_EQ(MusicTrackClear(track(), 3.0, 1.0), kAudio_ParamError);
    EXPECT_EQ(MusicTrackCut(track(), kNaN, 1.0), kAudio_ParamError);
    EXPECT_EQ(MusicTrackMoveEvents(track(), 0.0, 1.0, kInfinity), kAudio_ParamError);
    EXPECT_EQ(MusicTrackMerge(track(), 1.0, 0.0, other(), 0.0), kAudio_ParamError);
    EXPECT_EQ(markers(track()).size(), 5u);
}

// The range is two beats long, so markers 4 and 5 move from 3 and 4 to 1 and 2. Clear, given the
// same range, leaves them in place.
TEST_F(MusicTrackRanges, CutClosesTheGap) {
    EXPECT_EQ(MusicTrackCut(track(), 1.0, 3.0), noErr);
    EXPECT_EQ(markers(track()), (Markers{{0, 1}, {1, 4}, {2, 5}}));
}

// Markers 1 and 2 land on 3 and 4, behind markers 4 and 5 that are already there. The second move
// takes both pairs by -10 to -7 and -6, before beat 0, and keeps the order within each pair.
TEST_F(MusicTrackRanges, MovedEventsComeAfterThoseTheyMeet) {
    EXPECT_EQ(MusicTrackMoveEvents(track(), 0.0, 2.0, 3.0), noErr);
    EXPECT_EQ(markers(track()), (Markers{{2, 3}, {3, 4}, {3, 1}, {4, 5}, {4, 2}}));
    EXPECT_EQ(MusicTrackMoveEvents(track(), 3.0, 5.0, -10.0), noErr);
    EXPECT_EQ(markers(track()), (Markers{{-7, 4}, {-7, 1}, {-6, 5}, {-6, 2}, {2, 3}}));
}

// The second insert copies one beat, so marker 3 is pushed from 1 to 2 and marker 1 takes beat 1.
// The merge puts marker 5 on beat 0 behind marker 2 and shifts nothing. The source keeps its five
// markers throughout.
TEST_F(MusicTrackRanges, CopyInsertMakesRoomMergeDoesNot) {
    EXPECT_EQ(MusicTrackCopyInsert(track(), 1.0, 3.0, other(), 0.0), noErr);
    EXPECT_EQ(markers(other()), (Markers{{0, 2}, {1, 3}}));
    EXPECT_EQ(MusicTrackCopyInsert(track(), 0.0, 1.0, other(), 1.0), noErr);
    EXPECT_EQ(markers(other()), (Markers{{0, 2}, {1, 1}, {2, 3}}));
    EXPECT_EQ(MusicTrackMerge(track(), 4.0, 5.0, other(), 0.0), noErr);
    EXPECT_EQ(markers(other()), (Markers{{0, 2}, {0, 5}, {1, 1}, {2, 3}}));
    EXPECT_EQ(markers(track()).size(), 5u);
}

// Markers 2 to 5 move on by two beats to 3 to 6, and the copies of 1 and 2 land on 1 and 2. The
// copy has to be taken before that shift: afterwards marker 2 would stand on 3, outside the range,
// and its copy would be lacking.
TEST_F(MusicTrackRanges, ATrackCopiedIntoItselfCopiesItsEventsAsTheyWere) {
    EXPECT_EQ(MusicTrackCopyInsert(track(), 0.0, 2.0, track(), 1.0), noErr);
    EXPECT_EQ(markers(track()), (Markers{{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {6, 5}}));
}

TEST_F(MusicTrackRanges, CopiesCrossSequencesButNotIntoATempoTrackThatCannotHoldThem) {
    auto elsewhere = newSequence(1);
    // The events keep their distance from the start of the range: 0 and 1 become 10 and 11.
    EXPECT_EQ(MusicTrackMerge(track(), 0.0, 2.0, elsewhere.tracks[0], 10.0), noErr);
    EXPECT_EQ(markers(elsewhere.tracks[0]), (Markers{{10, 1}, {11, 2}}));
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(elsewhere.sequence, &tempo);
    // Markers are channel messages, which a tempo track refuses; the copy must fail without adding
    // any of them.
    EXPECT_EQ(MusicTrackCopyInsert(track(), 0.0, 2.0, tempo, 0.0), kAudioToolboxErr_IllegalTrackDestination);
    EXPECT_TRUE(eventsOf(tempo).empty());
}

}  // namespace
