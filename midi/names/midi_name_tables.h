#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace zov {

// A fixed table of display names read by index. An index outside the table
// gives the empty text.
template <std::size_t N>
class NameTable {
public:
    explicit NameTable(std::array<std::string, N> names) : names_(std::move(names)) {}

    const std::string& operator[](std::size_t index) const {
        static const std::string kNone;
        return index < N ? names_[index] : kNone;
    }

    static constexpr std::size_t size() { return N; }
    auto begin() const { return names_.begin(); }
    auto end() const { return names_.end(); }

private:
    std::array<std::string, N> names_;
};

// Display names of MIDI values, each table made once on first use
// (thread-safe) and never changed. These are upper- and mixed-case wordings
// of their own, apart from the names of MIDIStatus, MIDIControllers and
// METATags.

// By position, not status byte: "NOTE OFF" ... "SYSTEM RESET" (18).
const NameTable<18>& MIDIStatusNames();

// By controller number 0...127.
const NameTable<128>& MIDIControllerNames();

// By key number 0...127: "C-2" ... "G8", sharps only.
const NameTable<128>& MIDIKeyNames();

// By program number 0...127: the General MIDI Level 1 instruments.
const NameTable<128>& MIDIPatchNames();

// By key number on the percussion channel: the General MIDI Level 1 drum
// sounds for keys 35...81, the key names elsewhere.
const NameTable<128>& MIDIDrumNames();

// By position, not meta type: "SEQUENCE NUMBER" ... "SEQUENCER SPECIFIC" (18).
const NameTable<18>& MIDIMetaNames();

}  // namespace zov
