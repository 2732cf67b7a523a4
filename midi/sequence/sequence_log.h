#pragma once

// Log lines that several operations of MIDISequence share.

#include "platform/musicsequence/status.h"

#include <string>
#include <string_view>

namespace zov::sequence_log {

inline constexpr std::string_view kNoSequence = "MIDISequence::Fehler: Die Sequenz ist undefiniert.";

// "MIDISequence::Fehler: ", the status in decimal, then `text`, which begins
// with ". \n" so that the message breaks after the status.
inline std::string failure(platform::musicsequence::OSStatus status, std::string_view text) {
    return "MIDISequence::Fehler: " + std::to_string(status) + std::string(text);
}

}  // namespace zov::sequence_log
