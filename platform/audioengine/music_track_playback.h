#pragma once

#include "platform/audioengine/scheduled_midi_events.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/tempo_map.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::audioengine {

// Where the sequencer's time line stands against the frames it renders: at
// frame 0 (the anchor) the file is at `anchorSeconds`, and from there it
// plays `rate` times as fast as real time, at `sampleRate` frames a second.
struct PlaybackClock {
    const platform::musicsequence::TempoMap* tempo = nullptr;
    double anchorSeconds = 0.0;
    double rate = 1.0;
    double sampleRate = 0.0;  // 0 until the first cycle tells it

    // The frame, counted from the anchor, at which `beat` of the sequencer's
    // time line plays (the nearest one); 0 before the rate is known.
    std::int64_t frameForBeat(double beat) const noexcept;
    // The file's seconds at `frame`.
    double secondsAtFrame(std::int64_t frame) const noexcept;
};

// The playing side of one sequencer track: the track's MIDI as messages in
// the order they play (each note as a note-on and a note-off), a cursor, the
// loop, and the notes it has started at its destination.
//
// Looping repeats the loop range [start, end) of the track: the track plays
// up to the range's end, then the range again `loops` times (or forever when
// `loops` is negative), then goes on with what follows the range. Notes
// still sounding where a pass ends are ended there.
//
// A message the destination has no room for in its cycle waits, with
// everything after it, for the next cycle, where it comes first, at the
// cycle's start, and what follows it keeps its spacing (so notes keep their
// lengths) until a gap lets the track catch up; the ends of notes that a
// release had no room for come first there too. Nothing is dropped, only
// late, as long as the destination is rendered: one that has taken nothing
// from its queue for a second is not, and what it has no room for is then
// dropped, so that the track keeps its time for when it is rendered again.
//
// load() and the setters run on a host thread while nothing renders through
// the sequencer; render() and releaseNotes() on the render thread (or on a
// host thread while nothing renders). Nothing after load() allocates.
class MusicTrackPlayback {
public:
    // A range shorter than this (in beats) does not loop: a pass would end
    // on nearly every frame.
    static constexpr double kShortestLoop = 1.0 / 480.0;

    MusicTrackPlayback() = default;
    MusicTrackPlayback(const MusicTrackPlayback&) = delete;
    MusicTrackPlayback& operator=(const MusicTrackPlayback&) = delete;

    // Takes the track's notes, channel messages and raw MIDI data (system-
    // exclusive messages among them); other events do not reach a unit.
    // Notes of velocity 0 sound nowhere and are left out.
    void load(const platform::musicsequence::MusicTrack& track);

    // Where the messages go; null: nowhere (the track still moves on). Ends
    // of notes that the last destination had no room for are not sent to
    // another one.
    void setDestination(ScheduledMIDIEvents* destination) noexcept;
    // `enabled` false, or a range shorter than kShortestLoop: no looping.
    void setLoop(bool enabled, double startBeat, double lengthInBeats, std::int64_t loops) noexcept;

    // Puts the cursor on the first message at or after `beat` of the
    // sequencer's time line.
    void seek(double beat) noexcept;
    // Posts to the destination every message that plays before frame
    // `cycleEnd`, each at its offset from `cycleStart` (the cycle's first
    // frame); what lies before `cycleStart` comes at the cycle's start.
    // First come the ends of notes a release left waiting.
    void render(const PlaybackClock& clock, std::int64_t cycleStart, std::int64_t cycleEnd) noexcept;
    // Ends every note the track started and has not ended, `offset` frames
    // (at `sampleRate`) into the next cycle. False when the destination had
    // no room for all of them: the rest end in the next cycle, by render()
    // or finishRelease().
    bool releaseNotes(std::int64_t offset, double sampleRate) noexcept;
    // The ends a release left waiting, at the start of the next cycle; for
    // cycles in which the track does not play.
    void finishRelease(double sampleRate) noexcept;

    std::size_t messageCount() const noexcept { return events_.size(); }

private:
    enum class Kind : std::uint8_t { other, noteOn, noteOff };
    struct Event {
        double beat = 0.0;
        std::uint32_t offset = 0;  // of its bytes in bytes_
        std::uint16_t length = 0;
        platform::audiounit::AURenderEventType type = platform::audiounit::AURenderEventMIDI;
        Kind kind = Kind::other;
    };
    // The events a pass plays, [first, last) of events_, and how far (in
    // beats) the pass lies after the track's own time.
    struct Pass {
        std::size_t first = 0;
        std::size_t last = 0;
        double shift = 0.0;
        bool isFinal = true;
        double endBeat = 0.0;  // where a pass that is not final ends
    };
    // At most this many loop passes end within one cycle; beyond, the
    // cursor jumps to the cycle's end.
    static constexpr int kPassesPerCycle = 8;

    Pass pass(std::int64_t index) const noexcept;
    // The frame of the next message, or of the end of the pass; none when
    // the track has ended.
    std::optional<std::int64_t> nextFrame(const PlaybackClock& clock) const noexcept;
    std::size_t firstAtOrAfter(double beat, std::size_t first, std::size_t last) const noexcept;
    // False when the destination has no room for the message now.
    bool play(const Event& event, std::int64_t offset, double sampleRate) noexcept;
    // Whether the destination has taken nothing from its queue for a second
    // of frames, `frames` (at `sampleRate`) of this cycle included.
    bool destinationIdle(std::int64_t frames, double sampleRate) noexcept;

    std::vector<Event> events_;
    std::vector<std::uint8_t> bytes_;
    ScheduledMIDIEvents* destination_ = nullptr;

    bool looping_ = false;
    double loop_start_ = 0.0;
    double loop_length_ = 0.0;
    std::int64_t loops_ = -1;
    std::size_t loop_first_ = 0;  // the first event at or after the loop's start
    std::size_t loop_last_ = 0;   // the first event at or after its end

    std::int64_t pass_ = 0;
    std::size_t next_ = 0;
    bool done_ = false;
    // Notes started and not yet ended, by channel and key.
    std::array<std::uint8_t, 16 * 128> sounding_{};
    // A release found no room for every end: the rest are still to be sent.
    bool releasing_ = false;
    // The destination had no room for all of a cycle's messages: the track
    // plays `lag_` frames behind its time until it has caught up.
    bool behind_ = false;
    std::int64_t lag_ = 0;
    // The destination's takes when last looked at, and the frames rendered
    // since it last took its messages. While it is idle, what it has no room
    // for is dropped.
    std::uint64_t takes_seen_ = 0;
    std::int64_t idle_frames_ = 0;
    bool dropping_ = false;
};

}  // namespace platform::audioengine
