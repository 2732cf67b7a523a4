#pragma once

#include "platform/musicsequence/sequence_model.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace platform::musicsequence::smf {

// The events a written file leaves out although a MIDI file could hold
// their kind: what no reader would take back.
struct LeftOut {
    // Meta events whose data do not fit their type, by type.
    std::map<std::uint8_t, std::size_t> unfitMetaEvents;
    // End-of-track events inside a track: a track of a file ends once.
    std::size_t endOfTrackEvents = 0;
};

// Writes `sequence` as a format 1 standard MIDI file of `division` ticks per
// beat (1 to 0x7FFF) into `out` (see MusicSequenceFileCreate for what is
// written), and counts in `leftOut` what it left out. kAudio_ParamError,
// with `out` untouched, for a time that needs a delta above 0x0FFFFFFF
// ticks, a payload longer than that, or a file that does not fit the format.
OSStatus write(const OpaqueMusicSequence& sequence, std::uint16_t division,
               std::vector<std::uint8_t>* out, LeftOut* leftOut);

// Whether a meta event of `type` with `data` is what its type says, as the
// standard lays the fixed-size types out (a set-tempo event holds three
// bytes, a key signature -7 to 7 and 0 or 1, ...). Readers fail on those
// that are not. Types of free data (texts, sequencer-specific, unknown)
// always fit.
bool metaDataFitsType(std::uint8_t type, std::span<const std::uint8_t> data);

}  // namespace platform::musicsequence::smf
