/*
 * Turns raw MIDI bytes into enum cases and display names by searching constant tables that pair a
 * value with its text. One shared search serves two wrappers: one gives no value on a miss, the
 * other a fallback text. Statuses and meta types use their table for both questions. Controllers
 * differ, because many of their cases have no name of their own: a range test decides whether a
 * case exists, and the table is consulted for names alone. The tables are constant, so calls need
 * no particular order.
 */
#include "midi/names/midi_enumerations.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace zov {

namespace {

// The entry of `cases` for raw value `number`, or null.
template <typename Value, std::size_t N>
const std::pair<Value, std::string_view>* findCase(const std::pair<Value, std::string_view> (&cases)[N],
                                                   std::uint8_t number) {
    // A linear scan that stops at the first match, so if a value were listed twice the earlier
    // entry would win. The tables need not be sorted.
    const auto* found = std::find_if(std::begin(cases), std::end(cases),
                                     [&](const auto& entry) { return entry.first == number; });
    // The pointer leads into the caller's array, not to a copy. The tables here have static
    // storage, so it stays valid after the call.
    return found == std::end(cases) ? nullptr : found;
}

// Copies the text into a new string before returning. That matters for the fallback, which may
// view a temporary string that lives just until the end of the caller's full expression.
template <typename Value, std::size_t N>
std::string nameOf(const std::pair<Value, std::string_view> (&cases)[N], std::uint8_t number,
                   std::string_view fallback) {
    const auto* found = findCase(cases, number);
    return std::string(found ? found->second : fallback);
}

// The case comes from the matching entry instead of a cast, so a byte that is not in the table
// can't become an enum value. With kStatuses, 0x90 gives NoteOn and 0x91 gives none.
template <typename Value, std::size_t N>
std::optional<Value> caseOf(const std::pair<Value, std::string_view> (&cases)[N], std::uint8_t rawValue) {
    const auto* found = findCase(cases, rawValue);
    return found ? std::optional<Value>(found->first) : std::nullopt;
}

std::string hexText(std::uint8_t value) {
    // A byte needs at most five characters here: "0x", two digits and the terminating zero.
    char text[8];
    // The width of 02 keeps the leading zero, so 5 becomes "0x05". The cast gives the argument the
    // unsigned type that %X expects, as a byte passed through variable arguments would be promoted
    // to int.
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

// Every case of MIDIStatus with the name of its byte.
constexpr std::pair<MIDIStatus::Value, std::string_view> kStatuses[] = {
    {MIDIStatus::NoteOff, "Note Off"},
    {MIDIStatus::NoteOn, "Note On"},
    {MIDIStatus::PolyPressure, "Polyphonic Pressure"},
    {MIDIStatus::ControlChange, "Control Change"},
    {MIDIStatus::ProgramChange, "Program Change"},
    {MIDIStatus::ChannelPressure, "Channel Pressure"},
    {MIDIStatus::PitchBend, "Pitch Bend"},
    {MIDIStatus::SysEx, "System Exclusive"},
    {MIDIStatus::MidiTimeCode, "MIDI Time Code"},
    {MIDIStatus::SongPosition, "Song Position Pointer"},
    {MIDIStatus::SongSelect, "Song Select"},
    {MIDIStatus::_0x4F, "Unknown MIDI Status"},
    {MIDIStatus::_0x5F, "Unknown MIDI Status"},
    {MIDIStatus::TuneRequest, "Tune Request"},
    {MIDIStatus::EOX, "End Of System Exclusive"},
    {MIDIStatus::Sync, "MIDI Clock"},
    {MIDIStatus::_0xF9, "Unknown MIDI Status"},
    {MIDIStatus::Start, "Start"},
    {MIDIStatus::Continue, "Continue"},
    {MIDIStatus::Stop, "Stop"},
    {MIDIStatus::_0xFD, "Unknown MIDI Status"},
    {MIDIStatus::ActiveSensing, "Active Sensing"},
    {MIDIStatus::SystemReset, "System Reset"},
};

// The controllers with a name of their own.
constexpr std::pair<std::uint8_t, std::string_view> kControllers[] = {
    {0, "Bank Select MSB"},
    {1, "Modulation Wheel"},
    {2, "Breath Controller"},
    {4, "Foot Controller"},
    {5, "Portamento Time"},
    {6, "Data Entry"},
    {7, "Main Volume"},
    {8, "Balance"},
    {10, "Panorama"},
    {11, "Expression"},
    {12, "Effect Control 1"},
    {13, "Effect Control 2"},
    {16, "General Purpose 1"},
    {17, "General Purpose 2"},
    {18, "General Purpose 3"},
    {19, "General Purpose 4"},
    {32, "Bank Select LSB"},
    {64, "Hold 1"},
    {65, "Portamento"},
    {66, "Sostenuto"},
    {67, "Soft Pedal"},
    {68, "Legato Footswitch"},
    {69, "Hold 2"},
    {70, "Sound Controller 1"},
    {71, "Sound Controller 2"},
    {72, "Sound Controller 3"},
    {73, "Sound Controller 4"},
    {74, "Sound Controller 5"},
    {75, "Sound Controller 6"},
    {76, "Sound Controller 7"},
    {77, "Sound Controller 8"},
    {78, "Sound Controller 9"},
    {79, "Sound Controller 10"},
    {80, "General Purpose 5"},
    {81, "General Purpose 6"},
    {82, "General Purpose 7"},
    {83, "General Purpose 8"},
    {84, "Portamento Control"},
    {91, "Effect 1 Depth"},
    {92, "Effect 2 Depth"},
    {93, "Effect 3 Depth"},
    {94, "Effect 4 Depth"},
    {95, "Effect 5 Depth"},
    {96, "Data Increment"},
    {97, "Data Decrement"},
    {98, "NRPN LSB"},
    {99, "NRPN MSB"},
    {100, "RPN LSB"},
    {101, "RPN MSB"},
    {120, "All Sounds Off"},
    {121, "Controller Reset"},
    {122, "Local Control On/Off"},
    {123, "All Notes Off"},
    {124, "Omni Off"},
    {125, "Omni On"},
    {126, "Mono On/ Poly Off"},
    {127, "Poly On / Mono Off"},
};

// Every case of METATags with the name of its byte, in case order.
constexpr std::pair<METATags::Value, std::string_view> kMetaTags[] = {
    {METATags::META_SEQUENCENUMBER, "Meta Sequencer Number"},
    {METATags::META_TEXTf, "Meta Text"},
    {METATags::META_COPYRIGHT, "Meta Copyright"},
    {METATags::META_TRACKNAME, "Meta Track Name"},
    {METATags::META_INSTRUMENTNAME, "Meta Instrument Name"},
    {METATags::META_LYRICS, "Meta Lyrics"},
    {METATags::META_MARKER, "Meta Marker"},
    {METATags::META_CUEPOINT, "Meta Cue Point"},
    {METATags::META_PROGRAMNAME, "Meta Program Name"},
    {METATags::META_DEVICENAME, "Meta Device Name"},
    {METATags::META_CHANNELPREFIX, "Meta Channel Preix"},
    {METATags::META_MIDIPORT, "Meta MIDI Port"},
    {METATags::META_EOT, "Meta End Of Track"},
    {METATags::META_SETTEMPO, "Meta Set Tempo"},
    {METATags::META_SMTPOFFSET, "Meta SMTPE Offset"},
    {METATags::META_TIMESIGNATURE, "Meta Time Signature"},
    {METATags::META_KEYSIGNATURE, "Meta Kex"},
    {METATags::META_SPECIFIC, "Meta Sequencer Specific"},
    {METATags::META_SYSEX, "Meta SysEx"},
    {METATags::META_UNKNOWN, "Meta Unknown"},
    {METATags::META_EXTENDEDNOTE, "Meta Extended Note"},
    {METATags::META_AUPARAMETER, "Meta AU Parameter"},
    {METATags::META_AUPRESET, "Meta AU Preset"},
};

}  // namespace

std::optional<MIDIStatus::Value> MIDIStatus::fromRawValue(std::uint8_t rawValue) {
    return caseOf(kStatuses, rawValue);
}

// The name alone doesn't tell whether a byte has a case: 0xF4 is listed under the same text that
// serves as fallback for 0x91. Use fromRawValue for that question.
std::string MIDIStatus::getName(std::uint8_t number) { return nameOf(kStatuses, number, "Unknown MIDI Status"); }

std::string MIDIStatus::getHex(Value number) { return hexText(number); }

std::optional<MIDIControllers::Value> MIDIControllers::fromRawValue(std::uint8_t rawValue) {
    // Mirrors the gaps of the enumeration and must change with it. Both ends of the inner range
    // are excluded: 0x29 and 0x3A have cases, 0x2A and 0x39 have none.
    if (rawValue > 0x7F || (rawValue >= 0x2A && rawValue <= 0x39)) {
        return std::nullopt;
    }
    // The cast relies on the test above; a case such as _0x03 is valid here although kControllers
    // has no entry for it.
    return static_cast<Value>(rawValue);
}

std::string MIDIControllers::getName(std::uint8_t number) {
    // The fallback uses the decimal number and is built on each call, even when the table has a
    // name. Numbers above 127 are not rejected: 3 gives "Controller 3" and 200 gives "Controller
    // 200".
    return nameOf(kControllers, number, "Controller " + std::to_string(number));
}

std::string MIDIControllers::getHex(Value number) { return hexText(number); }

// 0xFF is a listed case and gives META_UNKNOWN, whereas an unlisted byte such as 0x10 gives none.
// getName answers "Meta Unknown" for both.
std::optional<METATags::Value> METATags::fromRawValue(std::uint8_t rawValue) { return caseOf(kMetaTags, rawValue); }

std::string METATags::getName(std::uint8_t number) { return nameOf(kMetaTags, number, "Meta Unknown"); }

}  // namespace zov
