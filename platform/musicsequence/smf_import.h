#pragma once

#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/sequence_model.h"
#include "platform/musicsequence/smf_reader.h"

#include <span>
#include <vector>

namespace platform::musicsequence::smf {

// A file's events as the tracks of a music sequence: records in time order
// (times still in ticks) and each track's length.
struct ImportedTrack {
    struct Event {
        std::uint64_t tick = 0;
        EventRecord record;
    };
    std::vector<Event> events;
    std::uint64_t endTick = 0;
};

struct ImportedSequence {
    std::int16_t timeResolution = 480;
    ImportedTrack tempoTrack;
    std::vector<ImportedTrack> tracks;
};

// Spreads the events of `file` (read from `bytes`) over a tempo track and
// ordinary tracks as `flags` say (see music_sequence_file.h), pairing
// note-ons with their note-offs.
ImportedSequence import(const File& file, std::span<const std::uint8_t> bytes,
                        MusicSequenceLoadFlags flags);

}  // namespace platform::musicsequence::smf
