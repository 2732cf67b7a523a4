#pragma once

// Log lines that several operations of MIDISequence share.

#include "platform/musicsequence/status.h"

#include <string>
#include <string_view>

namespace zov::sequence_log {

inline constexpr std::string_view kNoSequence = "MIDISequence::Fehler: Die Sequenz ist undefiniert.";

// What follows the status of failure() for a file that could not be loaded,
// and for a sequence that could not be read into its node tree.
inline constexpr std::string_view kFileNotLoaded = ". \nDie MIDI Datei konnte nicht geladen werden.";
inline constexpr std::string_view kSequenceNotRead = ". \nDie Sequenz konnte nicht eingelesen werden.";

// "MIDISequence::Fehler: ", the status in decimal, then `text`, which begins
// with ". \n" so that the message breaks after the status.
inline std::string failure(platform::musicsequence::OSStatus status, std::string_view text) {
    return "MIDISequence::Fehler: " + std::to_string(status) + std::string(text);
}

// The printed form of the pattern sequences' reports that carry a status: a
// number that marks the place of the report, `level` (" Fehler: " or
// " Warnung: "), the status, ". " and, on a line of its own, `sentence`.
inline std::string numbered(int place, std::string_view level, platform::musicsequence::OSStatus status,
                            std::string_view sentence) {
    return std::to_string(place) + std::string(level) + std::to_string(status) + ". \n" + std::string(sentence);
}

}  // namespace zov::sequence_log
