// Sequences and tracks as checked handles.
#include "platform/musicsequence/fault_injection.h"
#include "platform/musicsequence/music_event_iterator.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/music_track.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::musicsequence;
using zov::test::newSequence;

// Checks what the calls on sequences and tracks answer when a handle is good, disposed, null or
// from another sequence. Most tests get a sequence and its tracks from newSequence(), take
// something away, and then use the handles they still hold, with expectEveryTrackCallFails()
// running one track through a set of calls. Two statuses recur: kAudio_ParamError for a null or
// disposed sequence, a null track or an absent output, and kAudioToolboxErr_TrackNotFound for a
// track that is gone or belongs elsewhere. The last tests inject failures and check that a failed
// call changes nothing.
const MIDIChannelMessage kControlChange{0xB0, 7, 100, 0};

// Every call that takes a track, on `track`, each expected to answer `status`.
void expectEveryTrackCallFails(const MusicTrack& track, OSStatus status) {
    // The arguments besides the track are all valid, so the status can only be about the track
    // itself.
    const MIDINoteMessage note{0, 60, 100, 0, 1.0f};
    EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, 0.0, &note), status);
    EXPECT_EQ(MusicTrackNewMIDIChannelEvent(track, 0.0, &kControlChange), status);
    EXPECT_EQ(MusicTrackClear(track, 0.0, 1.0), status);
    double length = 0.0;
    std::uint32_t size = sizeof length;
    EXPECT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size),
              status);
    MusicEventIterator iterator;
    EXPECT_EQ(NewMusicEventIterator(track, &iterator), status);
    // A refused call must not hand out an iterator over a track that cannot be used.
    EXPECT_EQ(iterator, nullptr);
}

TEST(MusicSequence, ANewSequenceHasOnlyItsTempoTrack) {
    MusicSequence sequence;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    // Starting at 99 makes sure the 0 was written by the call and was not simply left there.
    std::uint32_t count = 99;
    EXPECT_EQ(MusicSequenceGetTrackCount(sequence, &count), noErr);
    EXPECT_EQ(count, 0u);
    MusicTrack tempo;
    MusicTrack again;
    EXPECT_EQ(MusicSequenceGetTempoTrack(sequence, &tempo), noErr);
    EXPECT_EQ(MusicSequenceGetTempoTrack(sequence, &again), noErr);
    EXPECT_NE(tempo, nullptr);
    // Asking twice gives the same track, not a new one each time, so callers may fetch it whenever
    // they need it.
    EXPECT_EQ(tempo, again);
    std::int16_t resolution = 0;
    std::uint32_t size = sizeof resolution;
    EXPECT_EQ(MusicTrackGetProperty(tempo, kSequenceTrackProperty_TimeResolution, &resolution, &size),
              noErr);
    // 480 ticks a beat is what a sequence has until a loaded file brings its own resolution.
    EXPECT_EQ(resolution, 480);
}

TEST(MusicSequence, TracksAreFoundByIndexAndIndexByTrack) {
    auto made = newSequence(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        MusicTrack track;
        EXPECT_EQ(MusicSequenceGetIndTrack(made.sequence, i, &track), noErr);
        EXPECT_EQ(track, made.tracks[i]);
        std::uint32_t index = 99;
        EXPECT_EQ(MusicSequenceGetTrackIndex(made.sequence, made.tracks[i], &index), noErr);
        EXPECT_EQ(index, i);
    }
    // It starts as a real track so that the check after the failed call can tell whether the
    // output was written: an index past the end leaves it as it was.
    MusicTrack untouched = made.tracks[0];
    EXPECT_EQ(MusicSequenceGetIndTrack(made.sequence, 3, &untouched), kAudioToolboxErr_TrackIndexError);
    EXPECT_EQ(untouched, made.tracks[0]);
    // The largest index would become -1 if it were treated as signed, or wrap to 0 if one were
    // added before the comparison.
    EXPECT_EQ(MusicSequenceGetIndTrack(made.sequence, 0xFFFFFFFF, &untouched),
              kAudioToolboxErr_TrackIndexError);
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(made.sequence, &tempo);
    std::uint32_t index = 0;
    // The tempo track belongs to the sequence but has no index, in line with its absence from the
    // track count.
    EXPECT_EQ(MusicSequenceGetTrackIndex(made.sequence, tempo, &index), kAudioToolboxErr_TrackNotFound);
}

TEST(MusicSequence, ADisposedTrackIsGoneAndItsHandleAnswersTrackNotFound) {
    auto made = newSequence(3);
    ASSERT_EQ(MusicSequenceDisposeTrack(made.sequence, made.tracks[1]), noErr);
    std::uint32_t count = 0;
    MusicSequenceGetTrackCount(made.sequence, &count);
    EXPECT_EQ(count, 2u);
    MusicTrack second;
    EXPECT_EQ(MusicSequenceGetIndTrack(made.sequence, 1, &second), noErr);
    // The tracks after the disposed one move down, so what was at index 2 is now at 1. An index
    // kept across a disposal may mean another track; a handle does not.
    EXPECT_EQ(second, made.tracks[2]);

    expectEveryTrackCallFails(made.tracks[1], kAudioToolboxErr_TrackNotFound);
    // Disposing of the same track twice is an error that can be reported, because the handle still
    // exists after the first time.
    EXPECT_EQ(MusicSequenceDisposeTrack(made.sequence, made.tracks[1]), kAudioToolboxErr_TrackNotFound);
    std::uint32_t index = 0;
    EXPECT_EQ(MusicSequenceGetTrackIndex(made.sequence, made.tracks[1], &index),
              kAudioToolboxErr_TrackNotFound);
}

TEST(MusicSequence, TheTempoTrackCannotBeDisposed) {
    auto made = newSequence(0);
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(made.sequence, &tempo);
    EXPECT_EQ(MusicSequenceDisposeTrack(made.sequence, tempo), kAudioToolboxErr_IllegalTrackDestination);
    // The refusal leaves the track in working order: it still takes a tempo event.
    EXPECT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, 100.0), noErr);
}

TEST(MusicSequence, ATrackOfAReplacedSequenceIsNotFoundInTheNewOne) {
    auto old = newSequence(2);
    auto replacement = newSequence(2);
    // Both sequences have a track at index 0, so a match by position would dispose of the wrong
    // one. The count of 2 further down shows that the new sequence lost nothing.
    EXPECT_EQ(MusicSequenceDisposeTrack(replacement.sequence, old.tracks[0]),
              kAudioToolboxErr_TrackNotFound);
    std::uint32_t index = 0;
    EXPECT_EQ(MusicSequenceGetTrackIndex(replacement.sequence, old.tracks[1], &index),
              kAudioToolboxErr_TrackNotFound);
    std::uint32_t count = 0;
    MusicSequenceGetTrackCount(replacement.sequence, &count);
    EXPECT_EQ(count, 2u);

    // While someone holds the old sequence its tracks still work ...
    EXPECT_EQ(MusicTrackNewMIDIChannelEvent(old.tracks[0], 0.0, &kControlChange), noErr);
    // ... and once no one does, its tracks answer without touching anything.
    old.sequence.reset();
    // The track handle is still held here, yet the sequence is gone: holding a track does not keep
    // its sequence alive.
    expectEveryTrackCallFails(old.tracks[0], kAudioToolboxErr_TrackNotFound);
}

TEST(MusicSequence, ADisposedSequenceRefusesEverythingAndSoDoItsTracks) {
    auto made = newSequence(1);
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(made.sequence, &tempo);
    // Unlike dropping the last handle, this ends the sequence while the test still holds it, so
    // later calls get a handle that is not null but no longer usable.
    ASSERT_EQ(DisposeMusicSequence(made.sequence), noErr);
    std::uint32_t count = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(made.sequence, &count), kAudio_ParamError);
    MusicTrack track;
    EXPECT_EQ(MusicSequenceNewTrack(made.sequence, &track), kAudio_ParamError);
    EXPECT_EQ(DisposeMusicSequence(made.sequence), kAudio_ParamError);
    expectEveryTrackCallFails(made.tracks[0], kAudioToolboxErr_TrackNotFound);
    // The tempo track cannot be disposed of by itself, but it goes with its sequence like the
    // others.
    expectEveryTrackCallFails(tempo, kAudioToolboxErr_TrackNotFound);
}

TEST(MusicSequence, AbsentHandlesAndOutputsAreRefused) {
    std::uint32_t count = 0;
    MusicTrack track;
    EXPECT_EQ(MusicSequenceGetTrackCount(nullptr, &count), kAudio_ParamError);
    EXPECT_EQ(MusicSequenceNewTrack(nullptr, &track), kAudio_ParamError);
    EXPECT_EQ(NewMusicSequence(nullptr), kAudio_ParamError);
    // A null track is a bad parameter, whereas a track that once existed is not found. Disposing
    // of a null track, at the end of this test, answers not found instead, since there the
    // sequence is good and simply has no such track.
    expectEveryTrackCallFails(nullptr, kAudio_ParamError);
    auto made = newSequence(1);
    EXPECT_EQ(MusicSequenceGetTrackCount(made.sequence, nullptr), kAudio_ParamError);
    EXPECT_EQ(MusicSequenceGetIndTrack(made.sequence, 0, nullptr), kAudio_ParamError);
    EXPECT_EQ(MusicSequenceDisposeTrack(made.sequence, nullptr), kAudioToolboxErr_TrackNotFound);
}

TEST(MusicSequenceFaults, AFailedCallReturnsItsStatusAndChangesNothing) {
    faults::FaultScope scope;
    // The last argument is the number of calls to fail: the first two are refused and the third,
    // further down, succeeds without the fault being lifted by hand.
    faults::failNextCalls(faults::Call::NewMusicSequence, -12345, 2);
    MusicSequence sequence;
    EXPECT_EQ(NewMusicSequence(&sequence), -12345);
    EXPECT_EQ(NewMusicSequence(&sequence), -12345);
    EXPECT_EQ(sequence, nullptr);
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);

    // Without a count a single call fails, so the same call with the same arguments succeeds a few
    // lines later.
    faults::failNextCalls(faults::Call::MusicSequenceNewTrack, kAudioToolboxErr_TrackIndexError);
    MusicTrack track;
    EXPECT_EQ(MusicSequenceNewTrack(sequence, &track), kAudioToolboxErr_TrackIndexError);
    std::uint32_t count = 99;
    MusicSequenceGetTrackCount(sequence, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(MusicSequenceNewTrack(sequence, &track), noErr);

    faults::failNextCalls(faults::Call::MusicTrackNewMIDINoteEvent, -1);
    const MIDINoteMessage note{0, 60, 100, 0, 1.0f};
    EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, 0.0, &note), -1);
    // The note was valid and the track is good, so an empty track shows that the fault took effect
    // before anything was added.
    EXPECT_TRUE(zov::test::eventsOf(track).empty());
}

TEST(MusicSequenceFaults, AScopeEndsEveryFault) {
    {
        faults::FaultScope scope;
        // Five failures are asked for and none is used up inside the block, so all of them are
        // still waiting when the scope ends. The call after it would fail if even one were left.
        faults::failNextCalls(faults::Call::NewMusicSequence, -1, 5);
    }
    MusicSequence sequence;
    EXPECT_EQ(NewMusicSequence(&sequence), noErr);
}

}  // namespace
