#pragma once

#include "platform/musicsequence/sequence_model.h"

#include <cstdint>
#include <vector>

namespace platform::musicsequence::smf {

// Writes `sequence` as a format 1 standard MIDI file of `division` ticks per
// beat (1 to 0x7FFF) into `out` (see MusicSequenceFileCreate for what is
// written). kAudio_ParamError, with `out` untouched, for a time that needs a
// delta above 0x0FFFFFFF ticks, a payload longer than that, or a file that
// does not fit the format.
OSStatus write(const OpaqueMusicSequence& sequence, std::uint16_t division,
               std::vector<std::uint8_t>* out);

}  // namespace platform::musicsequence::smf
