#pragma once

#include "midi/model/event_node.h"
#include "platform/musicsequence/music_event_iterator.h"
#include "platform/musicsequence/music_track.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace zov::tempo_track_claims {

// A MIDI file's reader files every tempo, SMPTE-offset and time-signature
// event in the tempo track, whichever track of the file it stands in (see
// MusicSequenceFileLoad). A pattern song therefore writes those events of
// its patterns into the tempo track itself, each claimed for its pattern by
// a channel-prefix and a sequence-number event right before it at its own
// time: the claim survives a file, where the track a pattern's event stood
// in would not. One thread at a time, as the song.

// Where a claim puts its event.
struct Owner {
    std::uint16_t section = 0;
    std::uint8_t channel = 0;

    bool operator==(const Owner&) const = default;
};

// Whether a pattern's node is written into the tempo track behind a claim:
// a set-tempo, SMPTE-offset or time-signature meta event, or a tempo event.
bool isClaimedKind(const EventNode& node);

// Microseconds per beat of `bpm` as a set-tempo event's three bytes, most
// significant first (at least 1, at most 0xFFFFFF); none for no tempo (not
// above 0).
std::optional<std::array<std::uint8_t, 3>> setTempoBytes(double bpm);

// Writes the claim of `owner` at `time`: its channel-prefix, then its
// sequence-number event. The claimed event follows it.
platform::musicsequence::OSStatus addClaim(const platform::musicsequence::MusicTrack& tempoTrack, double time,
                                           Owner owner);

// Writes a set-tempo event of the three bytes.
platform::musicsequence::OSStatus addSetTempo(const platform::musicsequence::MusicTrack& tempoTrack, double time,
                                              const std::array<std::uint8_t, 3>& microsecondsPerBeat);

// Removes every claim whose owner `whose` picks, each with the event it
// claims, in two walks of the track however many there are.
void removeClaims(const platform::musicsequence::MusicTrack& tempoTrack,
                  const std::function<bool(const Owner&)>& whose);

// Follows the events of a tempo track in order and tells which of them a
// claim right before them takes for a pattern, and whose.
class ClaimWatch {
public:
    // The owner of the event (of `type`, with its record, at `time`) when a
    // claim takes it; nothing otherwise. Every event of the track must pass
    // through, in order.
    std::optional<Owner> claims(platform::musicsequence::MusicTimeStamp time,
                                platform::musicsequence::MusicEventType type, std::span<const std::uint8_t> record);

private:
    // The tags met so far at `time_`: the channel prefix, then the section.
    std::optional<std::uint8_t> channel_;
    std::optional<std::uint16_t> section_;
    platform::musicsequence::MusicTimeStamp time_ = 0.0;
};

}  // namespace zov::tempo_track_claims
