// Beats and seconds over the tempo map, and the music player that keeps time
// by them.
#include "platform/dispatch/clock.h"
#include "platform/musicsequence/fault_injection.h"
#include "platform/musicsequence/music_player.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/music_track.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace platform::musicsequence;
using platform::dispatch::Clock;
using platform::dispatch::ManualClockScope;
using zov::test::newSequence;

// Starts from -1.0, a result no test here expects, so an output left unwritten shows up in the
// comparison.
double seconds(const MusicSequence& sequence, double beats) {
    double value = -1.0;
    EXPECT_EQ(MusicSequenceGetSecondsForBeats(sequence, beats, &value), noErr);
    return value;
}

double beats(const MusicSequence& sequence, double seconds) {
    double value = -1.0;
    EXPECT_EQ(MusicSequenceGetBeatsForSeconds(sequence, seconds, &value), noErr);
    return value;
}

// That is 120 bpm, and it holds before beat 0 as well: beat -1 lies at -0.5 seconds.
TEST(TempoMap, WithoutTempoEventsABeatLastsHalfASecond) {
    auto made = newSequence(0);
    EXPECT_DOUBLE_EQ(seconds(made.sequence, 4.0), 2.0);
    EXPECT_DOUBLE_EQ(seconds(made.sequence, -1.0), -0.5);
    EXPECT_DOUBLE_EQ(beats(made.sequence, 3.0), 6.0);
}

TEST(TempoMap, FollowsEveryTempoChangeBothWays) {
    auto made = newSequence(0);
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(made.sequence, &tempo);
    // 60 bpm from beat 0, 120 from beat 4, 240 from beat 6.
    MusicTrackNewExtendedTempoEvent(tempo, 4.0, 120.0);
    // Added after the event at beat 4 on purpose: the map must go by the events' beats, not by the
    // order they were added in.
    MusicTrackNewExtendedTempoEvent(tempo, 0.0, 60.0);
    MusicTrackNewExtendedTempoEvent(tempo, 6.0, 240.0);
    const struct {
        double beats;
        double seconds;
    } cases[] = {{-2.0, -2.0}, {0.0, 0.0}, {3.0, 3.0}, {4.0, 4.0}, {5.0, 4.5}, {6.0, 5.0}, {10.0, 6.0}};
    // Each row is checked in both directions. Beat 10 is 4 beats at 60 bpm (4 s), 2 at 120 (1 s)
    // and 4 at 240 (1 s), so 6 seconds. Beat -2 uses the first tempo, extended backwards.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beats);
        EXPECT_DOUBLE_EQ(seconds(made.sequence, c.beats), c.seconds);
        EXPECT_DOUBLE_EQ(beats(made.sequence, c.seconds), c.beats);
    }
    double out = 0.0;
    EXPECT_EQ(MusicSequenceGetSecondsForBeats(made.sequence, std::nan(""), &out), kAudio_ParamError);
    EXPECT_EQ(MusicSequenceGetBeatsForSeconds(nullptr, 1.0, &out), kAudio_ParamError);
}

class MusicPlayerTest : public testing::Test {
protected:
    // The player is left without a sequence; tests that need one set it themselves.
    void SetUp() override {
        made_ = newSequence(1);
        ASSERT_EQ(NewMusicPlayer(&player_), noErr);
    }
    double time() {
        double beats = -1.0;
        EXPECT_EQ(MusicPlayerGetTime(player_, &beats), noErr);
        return beats;
    }
    // A failed call leaves `value` at 0, which reads as stopped; only the status check tells the
    // two apart.
    bool playing() {
        std::uint8_t value = 0;
        EXPECT_EQ(MusicPlayerIsPlaying(player_, &value), noErr);
        return value != 0;
    }

    // Declared first, so it is in place before the player is created and outlasts it. Tests move
    // time with `Clock::advance`, which is why exact beats can be expected.
    ManualClockScope clock_;
    zov::test::SequenceWithTracks made_;
    MusicPlayer player_;
};

TEST_F(MusicPlayerTest, NeedsASequenceToStart) {
    EXPECT_EQ(MusicPlayerPreroll(player_), kAudioToolboxErr_NoSequence);
    EXPECT_EQ(MusicPlayerStart(player_), kAudioToolboxErr_NoSequence);
    MusicSequence sequence;
    EXPECT_EQ(MusicPlayerGetSequence(player_, &sequence), kAudioToolboxErr_NoSequence);
    // The refused start must not leave the player marked as playing.
    EXPECT_FALSE(playing());
}

TEST_F(MusicPlayerTest, KeepsTimeByTheTempoMapAndStopsWhereItIs) {
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(made_.sequence, &tempo);
    // The only tempo event is at beat 2, so the default of 120 bpm applies up to there: half a
    // second reaches beat 1.
    MusicTrackNewExtendedTempoEvent(tempo, 2.0, 60.0);
    ASSERT_EQ(MusicPlayerSetSequence(player_, made_.sequence), noErr);
    ASSERT_EQ(MusicPlayerPreroll(player_), noErr);
    ASSERT_EQ(MusicPlayerStart(player_), noErr);
    EXPECT_TRUE(playing());
    Clock::advance(0.5);
    EXPECT_DOUBLE_EQ(time(), 1.0);
    Clock::advance(1.5);  // half a second more to beat 2, then one beat at 60 bpm
    EXPECT_DOUBLE_EQ(time(), 3.0);
    ASSERT_EQ(MusicPlayerStop(player_), noErr);
    // Time passing after the stop must not move the position.
    Clock::advance(10.0);
    EXPECT_FALSE(playing());
    EXPECT_DOUBLE_EQ(time(), 3.0);
    // The next start counts from this beat, not from where the player stopped: 0.25 s at 120 bpm
    // gives beat 0.5.
    ASSERT_EQ(MusicPlayerSetTime(player_, 0.0), noErr);
    MusicPlayerStart(player_);
    Clock::advance(0.25);
    EXPECT_DOUBLE_EQ(time(), 0.5);
}

// The player is disposed of while playing, and its old handle must then give an error instead of
// acting, even for a second dispose.
TEST_F(MusicPlayerTest, ADisposedPlayerRefusesEverything) {
    MusicPlayerSetSequence(player_, made_.sequence);
    MusicPlayerStart(player_);
    ASSERT_EQ(DisposeMusicPlayer(player_), noErr);
    EXPECT_EQ(MusicPlayerStart(player_), kAudio_ParamError);
    EXPECT_EQ(MusicPlayerStop(player_), kAudio_ParamError);
    std::uint8_t value = 0;
    EXPECT_EQ(MusicPlayerIsPlaying(player_, &value), kAudio_ParamError);
    EXPECT_EQ(DisposeMusicPlayer(player_), kAudio_ParamError);
}

TEST_F(MusicPlayerTest, EachStepCanBeMadeToFail) {
    faults::FaultScope scope;
    for (const auto call : {faults::Call::NewMusicPlayer, faults::Call::MusicPlayerSetSequence,
                            faults::Call::MusicPlayerPreroll, faults::Call::MusicPlayerStart}) {
        faults::failNextCalls(call, -7);
    }
    // `player_` was created in SetUp, before the faults were armed, so a second player is needed
    // to meet the first one.
    MusicPlayer other;
    EXPECT_EQ(NewMusicPlayer(&other), -7);
    EXPECT_EQ(MusicPlayerSetSequence(player_, made_.sequence), -7);
    // No sequence was set successfully, yet the status is -7 and not
    // `kAudioToolboxErr_NoSequence`: the armed fault comes before that check.
    EXPECT_EQ(MusicPlayerPreroll(player_), -7);
    EXPECT_EQ(MusicPlayerStart(player_), -7);
    EXPECT_FALSE(playing());
}

}  // namespace
