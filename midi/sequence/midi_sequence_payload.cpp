// The payload of an imported meta, system-exclusive or user event, moved from
// its record mirror into the node.
#include "midi/sequence/midi_sequence.h"

namespace zov {

namespace {

// Appends the mirror's payload (at most its 1024 bytes) to what the node
// holds already; the node's length is the caller's.
template <typename Mirror>
void appendPayload(const Mirror& source, UserEvent& dest) {
    const auto first = source.data.bytes.begin();
    dest.data().insert(dest.data().end(), first, first + static_cast<std::ptrdiff_t>(source.payloadCount()));
}

}  // namespace

// The payload is not dumped for diagnosis: the bytes come from files, and
// raw file bytes can carry terminal control sequences.
void MIDISequence::fillMetaData(const MIDIMetaEventEx& source, MetaEvent& dest) {
    appendPayload(source, dest);
}

void MIDISequence::fillSysExData(const MIDIRawDataEx& source, SystemExclusiveEvent& dest) {
    appendPayload(source, dest);
}

void MIDISequence::fillUserData(const MusicEventUserDataEx& source, UserEvent& dest) {
    appendPayload(source, dest);
}

}  // namespace zov
