// Walking a track: where the iterator stands after each step, after deletes
// and while the track changes under it.
#include "platform/musicsequence/fault_injection.h"
#include "platform/musicsequence/music_event_iterator.h"
#include "platform/musicsequence/music_track.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace platform::musicsequence;
using zov::test::addMarker;
using zov::test::eventsOf;
using zov::test::newSequence;

// The marker the iterator stands on, or nothing.
std::optional<int> current(const MusicEventIterator& iterator) {
    // Two calls are asked the same question, whether there is a current event and what it holds,
    // and they must agree. Each helper call therefore checks that agreement at whatever position
    // the iterator stands.
    std::uint8_t has = 0;
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(iterator, &has), noErr);
    const void* data = nullptr;
    const OSStatus status = MusicEventIteratorGetEventInfo(iterator, nullptr, nullptr, &data, nullptr);
    EXPECT_EQ(status == noErr, has != 0);
    if (status != noErr) {
        return std::nullopt;
    }
    // The record is read as a channel message without looking at its type, so this helper suits
    // only tracks filled by addMarker, whose number comes back in data2.
    return static_cast<const MIDIChannelMessage*>(data)->data2;
}

// The answer concerns events only: on the last event it is false, although one more step, past the
// end, still succeeds.
bool hasNext(const MusicEventIterator& iterator) {
    std::uint8_t has = 0;
    EXPECT_EQ(MusicEventIteratorHasNextEvent(iterator, &has), noErr);
    return has != 0;
}

bool hasPrevious(const MusicEventIterator& iterator) {
    std::uint8_t has = 0;
    EXPECT_EQ(MusicEventIteratorHasPreviousEvent(iterator, &has), noErr);
    return has != 0;
}

// Each test starts with markers 1, 2 and 3 at times 0, 1 and 2, so a marker's number is its time
// plus one, and with an iterator standing on marker 1.
class MusicEventIteratorTest : public testing::Test {
protected:
    void SetUp() override {
        made_ = newSequence(1);
        for (int i = 0; i < 3; ++i) {
            addMarker(track(), i, static_cast<std::uint8_t>(i + 1));
        }
        ASSERT_EQ(NewMusicEventIterator(track(), &iterator_), noErr);
    }
    // The status is ignored on purpose: a test may already have disposed the iterator, and this
    // second call is then refused with kAudio_ParamError.
    void TearDown() override { DisposeMusicEventIterator(iterator_); }

    // The reference points into made_, so it stays usable as a handle even after a test has
    // disposed the track itself.
    const MusicTrack& track() const { return made_.tracks[0]; }

    zov::test::SequenceWithTracks made_;
    MusicEventIterator iterator_;
};

// Past the end is a position of its own: it has no current event and no next one, but it does have
// a previous one. With three markers, three steps succeed and the fourth fails.
TEST_F(MusicEventIteratorTest, StepsFromTheFirstEventToPastTheLast) {
    EXPECT_EQ(current(iterator_), 1);
    EXPECT_FALSE(hasPrevious(iterator_));
    EXPECT_EQ(MusicEventIteratorNextEvent(iterator_), noErr);
    EXPECT_EQ(MusicEventIteratorNextEvent(iterator_), noErr);
    EXPECT_EQ(current(iterator_), 3);
    EXPECT_FALSE(hasNext(iterator_));
    // From the last event the step past the end succeeds ...
    EXPECT_EQ(MusicEventIteratorNextEvent(iterator_), noErr);
    EXPECT_EQ(current(iterator_), std::nullopt);
    EXPECT_FALSE(hasNext(iterator_));
    EXPECT_TRUE(hasPrevious(iterator_));
    // ... and only a step beyond that fails.
    EXPECT_EQ(MusicEventIteratorNextEvent(iterator_), kAudioToolboxErr_EndOfTrack);
}

TEST_F(MusicEventIteratorTest, StepsBackFromPastTheEndToTheFirstEvent) {
    // The last marker is at 2.0, so a seek to 100.0 finds no event at or after it, yet succeeds
    // and leaves the iterator past the end.
    ASSERT_EQ(MusicEventIteratorSeek(iterator_, 100.0), noErr);
    EXPECT_EQ(current(iterator_), std::nullopt);
    EXPECT_EQ(MusicEventIteratorPreviousEvent(iterator_), noErr);
    EXPECT_EQ(current(iterator_), 3);
    EXPECT_EQ(MusicEventIteratorPreviousEvent(iterator_), noErr);
    EXPECT_EQ(MusicEventIteratorPreviousEvent(iterator_), noErr);
    EXPECT_EQ(current(iterator_), 1);
    EXPECT_EQ(MusicEventIteratorPreviousEvent(iterator_), kAudioToolboxErr_StartOfTrack);
    // A refused step does not move the iterator, so it still stands on the first event.
    EXPECT_EQ(current(iterator_), 1);
}

TEST_F(MusicEventIteratorTest, SeekStandsOnTheFirstEventAtOrAfterItsTime) {
    const struct {
        double time;
        std::optional<int> marker;
    } cases[] = {{-5.0, 1}, {0.0, 1}, {0.5, 2}, {1.0, 2}, {2.0, 3}, {2.001, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        // The iterator is not reset between cases. Each seek starts from where the one before
        // ended, so the result must depend on the time alone: 0.5 lands on marker 2 at 1.0, while
        // 2.001 lies after marker 3 and finds nothing.
        ASSERT_EQ(MusicEventIteratorSeek(iterator_, c.time), noErr);
        EXPECT_EQ(current(iterator_), c.marker);
    }
}

TEST_F(MusicEventIteratorTest, AnEmptyTrackHasNothingToStepTo) {
    auto empty = newSequence(1);
    MusicEventIterator iterator;
    ASSERT_EQ(NewMusicEventIterator(empty.tracks[0], &iterator), noErr);
    EXPECT_EQ(current(iterator), std::nullopt);
    EXPECT_FALSE(hasNext(iterator));
    EXPECT_FALSE(hasPrevious(iterator));
    EXPECT_EQ(MusicEventIteratorNextEvent(iterator), kAudioToolboxErr_EndOfTrack);
    EXPECT_EQ(MusicEventIteratorPreviousEvent(iterator), kAudioToolboxErr_StartOfTrack);
    // A value no event has, to show that a failed query leaves the caller's variable untouched.
    double time = 42.0;
    EXPECT_EQ(MusicEventIteratorGetEventInfo(iterator, &time, nullptr, nullptr, nullptr),
              kAudioToolboxErr_EndOfTrack);
    EXPECT_EQ(time, 42.0);
    EXPECT_EQ(MusicEventIteratorDeleteEvent(iterator), kAudioToolboxErr_EndOfTrack);
    DisposeMusicEventIterator(iterator);
}

// A delete leaves the iterator in the gap where the event was, not on the event after it. The next
// step then lands on that following event; were the iterator already standing on it, the same step
// would jump over it.
TEST_F(MusicEventIteratorTest, AfterADeleteItStandsBeforeTheFollowingEvent) {
    ASSERT_EQ(MusicEventIteratorDeleteEvent(iterator_), noErr);
    EXPECT_EQ(current(iterator_), std::nullopt);
    EXPECT_TRUE(hasNext(iterator_));
    EXPECT_FALSE(hasPrevious(iterator_));
    EXPECT_EQ(MusicEventIteratorNextEvent(iterator_), noErr);
    EXPECT_EQ(current(iterator_), 2);

    // Deleting the last event leaves a gap with nothing after it, from which a step back reaches
    // marker 2, the event before the gap.
    ASSERT_EQ(MusicEventIteratorSeek(iterator_, 2.0), noErr);
    ASSERT_EQ(MusicEventIteratorDeleteEvent(iterator_), noErr);
    EXPECT_FALSE(hasNext(iterator_));
    EXPECT_EQ(MusicEventIteratorPreviousEvent(iterator_), noErr);
    EXPECT_EQ(current(iterator_), 2);
}

// The walk that removes every event of a kind: ask for the next event, step,
// whether or not the event was deleted. Events in a row must all go.
TEST_F(MusicEventIteratorTest, AWalkThatDeletesRemovesEventsInARow) {
    addMarker(track(), 1.0, 9);
    addMarker(track(), 1.0, 9);  // markers 1, 2, 9, 9, 3
    std::uint8_t hasCurrent = 0;
    MusicEventIteratorHasCurrentEvent(iterator_, &hasCurrent);
    // On 1 the walk only steps. On 2 and on each 9 it deletes, stands in the gap, sees a next
    // event and steps onto it. On 3 hasNext is false, the last step goes past the end and the loop
    // stops.
    while (hasCurrent) {
        if (current(iterator_) == 9 || current(iterator_) == 2) {
            ASSERT_EQ(MusicEventIteratorDeleteEvent(iterator_), noErr);
        }
        // This must be asked before the step. Asked afterwards, it would be false as soon as the
        // walk reached marker 3, and the loop would end without visiting that last event.
        hasCurrent = hasNext(iterator_);
        ASSERT_EQ(MusicEventIteratorNextEvent(iterator_), noErr);
    }
    const auto left = eventsOf(track());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].as<MIDIChannelMessage>().data2, 1);
    EXPECT_EQ(left[1].as<MIDIChannelMessage>().data2, 3);
}

// The iterator keeps to its event, not to a count from the start: marker 7 added at -1.0 shifts
// every later event by one place, yet the iterator still stands on 2.
TEST_F(MusicEventIteratorTest, EditsElsewhereNeitherSkipNorRepeatAnEvent) {
    ASSERT_EQ(MusicEventIteratorNextEvent(iterator_), noErr);  // on 2
    addMarker(track(), -1.0, 7);                               // before: not seen again
    addMarker(track(), 1.5, 8);                                // after: seen
    EXPECT_EQ(current(iterator_), 2);
    MusicEventIteratorNextEvent(iterator_);
    EXPECT_EQ(current(iterator_), 8);

    // The event it stands on removed by another iterator.
    MusicEventIterator other;
    // A second iterator deletes marker 8 at 1.5, which leaves the first one in the gap between 2
    // and 3. Marker 6, added at 1.7, falls into that gap, so the steps give 6 and then 3.
    ASSERT_EQ(NewMusicEventIterator(track(), &other), noErr);
    ASSERT_EQ(MusicEventIteratorSeek(other, 1.5), noErr);
    ASSERT_EQ(MusicEventIteratorDeleteEvent(other), noErr);
    EXPECT_EQ(current(iterator_), std::nullopt);
    // An event added into the gap it stands in is the next one.
    addMarker(track(), 1.7, 6);
    MusicEventIteratorNextEvent(iterator_);
    EXPECT_EQ(current(iterator_), 6);
    MusicEventIteratorNextEvent(iterator_);
    EXPECT_EQ(current(iterator_), 3);
    DisposeMusicEventIterator(other);
}

TEST_F(MusicEventIteratorTest, ARecordHandedOutOutlivesChangesToTheTrack) {
    const void* data = nullptr;
    ASSERT_EQ(MusicEventIteratorGetEventInfo(iterator_, nullptr, nullptr, &data, nullptr), noErr);
    // The pointer must survive both the growth of the track by 200 events at the same time and the
    // clear below, which removes the very event it came from.
    for (int i = 0; i < 200; ++i) {
        addMarker(track(), 0.0, 50);
    }
    MusicTrackClear(track(), 0.0, kMusicTimeStamp_EndOfTrack);
    EXPECT_EQ(static_cast<const MIDIChannelMessage*>(data)->data2, 1);
}

TEST_F(MusicEventIteratorTest, SetEventInfoReplacesTheRecordInPlace) {
    MusicEventIteratorNextEvent(iterator_);
    const MIDINoteMessage note{3, 64, 90, 10, 0.5f};
    ASSERT_EQ(MusicEventIteratorSetEventInfo(iterator_, kMusicEventType_MIDINoteMessage, &note,
                                             sizeof note),
              noErr);
    // MIDI channels run from 0 to 15, so 16 is refused. A size of 4, smaller than the note record,
    // is refused in the same way.
    const MIDINoteMessage bad{16, 64, 90, 10, 0.5f};
    EXPECT_EQ(MusicEventIteratorSetEventInfo(iterator_, kMusicEventType_MIDINoteMessage, &bad,
                                             sizeof bad),
              kAudio_ParamError);
    EXPECT_EQ(MusicEventIteratorSetEventInfo(iterator_, kMusicEventType_MIDINoteMessage, &note, 4),
              kAudio_ParamError);
    const auto events = eventsOf(track());
    ASSERT_EQ(events.size(), 3u);
    // The call takes no time, so the new record keeps the time of marker 2, which it replaced, and
    // the track still holds three events.
    EXPECT_EQ(events[1].time, 1.0);
    EXPECT_EQ(events[1].type, kMusicEventType_MIDINoteMessage);
    EXPECT_EQ(events[1].as<MIDINoteMessage>().note, 64);

    MusicTrack tempo;
    MusicSequenceGetTempoTrack(made_.sequence, &tempo);
    MusicTrackNewExtendedTempoEvent(tempo, 0.0, 100.0);
    MusicEventIterator onTempo;
    NewMusicEventIterator(tempo, &onTempo);
    // The new iterator stands on the tempo event, so there is an event to replace; the refusal
    // comes from the tempo track not accepting a note.
    EXPECT_EQ(MusicEventIteratorSetEventInfo(onTempo, kMusicEventType_MIDINoteMessage, &note,
                                             sizeof note),
              kAudioToolboxErr_IllegalTrackDestination);
    DisposeMusicEventIterator(onTempo);
}

// Two statuses tell two states apart: kAudioToolboxErr_TrackNotFound while the iterator lives but
// its track is gone, and kAudio_ParamError once the iterator itself has been disposed.
TEST_F(MusicEventIteratorTest, AnIteratorOfADisposedTrackAnswersTrackNotFound) {
    ASSERT_EQ(MusicSequenceDisposeTrack(made_.sequence, track()), noErr);
    std::uint8_t has = 0;
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(iterator_, &has), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicEventIteratorNextEvent(iterator_), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicEventIteratorGetEventInfo(iterator_, nullptr, nullptr, nullptr, nullptr),
              kAudioToolboxErr_TrackNotFound);
    // It can still be disposed; afterwards it is refused as any disposed one.
    EXPECT_EQ(DisposeMusicEventIterator(iterator_), noErr);
    EXPECT_EQ(MusicEventIteratorNextEvent(iterator_), kAudio_ParamError);
    EXPECT_EQ(DisposeMusicEventIterator(iterator_), kAudio_ParamError);
}

TEST(MusicEventIteratorFaults, LiveIteratorsAreCountedUntilDisposed) {
    auto made = newSequence(1);
    // The counts are compared with this starting value, so the test does not depend on how many
    // iterators were alive before it.
    const int before = faults::liveIteratorCount();
    MusicEventIterator a;
    MusicEventIterator b;
    NewMusicEventIterator(made.tracks[0], &a);
    NewMusicEventIterator(made.tracks[0], &b);
    EXPECT_EQ(faults::liveIteratorCount(), before + 2);
    DisposeMusicEventIterator(a);
    // The repeated dispose must not lower the count again, so one iterator, b, remains counted.
    DisposeMusicEventIterator(a);
    EXPECT_EQ(faults::liveIteratorCount(), before + 1);
    DisposeMusicEventIterator(b);
    EXPECT_EQ(faults::liveIteratorCount(), before);
}

TEST(MusicEventIteratorFaults, AnEventCanBeMadeToComeWithoutItsRecord) {
    faults::FaultScope scope;
    auto made = newSequence(1);
    addMarker(made.tracks[0], 0.0, 1);
    addMarker(made.tracks[0], 1.0, 2);
    faults::yieldAbsentDataForNextEvents(1);
    MusicEventIterator iterator;
    NewMusicEventIterator(made.tracks[0], &iterator);
    // The starting values differ from what the call should write, so each check shows that the
    // call really filled in its output.
    const void* data = &made;
    std::uint32_t size = 99;
    double time = -1.0;
    MusicEventType type = 0;
    ASSERT_EQ(MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size), noErr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(time, 0.0);
    EXPECT_EQ(type, kMusicEventType_MIDIChannelMessage);
    // The fault was set for one event and is now used up: the same event, asked again without a
    // step, comes with its record.
    ASSERT_EQ(MusicEventIteratorGetEventInfo(iterator, nullptr, nullptr, &data, &size), noErr);
    EXPECT_NE(data, nullptr);
    DisposeMusicEventIterator(iterator);
}

TEST(MusicEventIteratorFaults, AnyStepCanBeMadeToFail) {
    faults::FaultScope scope;
    auto made = newSequence(1);
    addMarker(made.tracks[0], 0.0, 1);
    addMarker(made.tracks[0], 1.0, 2);
    MusicEventIterator iterator;
    NewMusicEventIterator(made.tracks[0], &iterator);
    // Marker 2 still lies ahead, so an end-of-track answer here can come only from the injected
    // fault. The failed call must also leave the iterator on marker 1.
    faults::failNextCalls(faults::Call::MusicEventIteratorNextEvent, kAudioToolboxErr_EndOfTrack);
    EXPECT_EQ(MusicEventIteratorNextEvent(iterator), kAudioToolboxErr_EndOfTrack);
    EXPECT_EQ(current(iterator), 1);
    // The chosen status comes back unchanged, and a creation that fails leaves the caller with a
    // null iterator.
    faults::failNextCalls(faults::Call::NewMusicEventIterator, -3);
    MusicEventIterator none;
    EXPECT_EQ(NewMusicEventIterator(made.tracks[0], &none), -3);
    EXPECT_EQ(none, nullptr);
    DisposeMusicEventIterator(iterator);
}

}  // namespace
