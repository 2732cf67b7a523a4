// Writing system common and real-time events.
#include "midi/sequence/message_writing.h"

namespace zov {

using D = SequenceFoundDelegate;

namespace {

// Node is named at the call because it cannot be deduced from the position. Callers that have data
// bytes set them on the returned node before it goes any further.
template <typename Node>
std::shared_ptr<Node> systemNode(double position) {
    auto node = std::make_shared<Node>();
    node->setPosition(position);
    return node;
}

}  // namespace

// The value goes onto the node unchanged, so the caller packs it. In the MIDI standard a quarter
// frame holds the piece number in bits 4 to 6 and four bits of time below: 0x23 is piece 2 with
// the value 3.
void MIDISequence::createSystemTimeCodeEvent(double position, std::uint8_t value) {
    auto node = systemNode<SystemTimeCodeEvent>(position);
    node->setValue(value);
    // The value has to be set by now, because both this call and the message writer get the node
    // and not the parameter.
    fileBuiltNode(node);
    createSystemTimeCodeMessage(node);
}

// Writes from a node that already exists and does not call fileBuiltNode itself. A null event is
// passed over without a log line.
void MIDISequence::createSystemTimeCodeMessage(const std::shared_ptr<SystemTimeCodeEvent>& event) {
    if (event) {
        // The second data argument is 0 because this message has only one data byte.
        writeChannelMessage(event, event->value(), 0, {.failure = ". \nEs konnte kein TIME CODE Event erzeugt werden."},
                            &D::foundSystemTimeCodeEvent);
    }
}

// The position says where the event sits in the track, while msb and lsb say where a receiver
// should go. By the MIDI standard they form a 14-bit count of sixteenth notes: msb 1 and lsb 16
// give 1 * 128 + 16 = 144 sixteenths, or 36 quarter notes.
void MIDISequence::createSystemSongPositionPointerEvent(double position, std::uint8_t msb, std::uint8_t lsb) {
    auto node = systemNode<SystemSongPositionPointerEvent>(position);
    node->setMsb(msb);
    node->setLsb(lsb);
    fileBuiltNode(node);
    createSystemSongPositionPointerMessage(node);
}

// Both halves are read back from the node, so a node changed after it was built is written with
// its present values.
void MIDISequence::createSystemSongPositionPointerMessage(
    const std::shared_ptr<SystemSongPositionPointerEvent>& event) {
    if (event) {
        writeChannelMessage(event, event->msb(), event->lsb(),
                            {.failure = ". \nEs konnte kein SONG POSITION POINTER Event erzeugt werden."},
                            &D::foundSystemSongPositionPointerEvent);
    }
}

// Follows the same order as the other creators: fill the node, file it, then write its message.
void MIDISequence::createSystemSongSelectEvent(double position, std::uint8_t value) {
    auto node = systemNode<SystemSongSelectEvent>(position);
    node->setValue(value);
    fileBuiltNode(node);
    createSystemSongSelectMessage(node);
}

// Song select has a single data byte, so the second one is passed as 0.
void MIDISequence::createSystemSongSelectMessage(const std::shared_ptr<SystemSongSelectEvent>& event) {
    if (event) {
        writeChannelMessage(event, event->value(), 0,
                            {.failure = ". \nEs konnte kein SONG SELECT Event erzeugt werden."},
                            &D::foundSystemSongSelectEvent);
    }
}

// Tune request carries no data, so the node is complete once it has its position.
void MIDISequence::createSystemTuneRequestEvent(double position) {
    const auto node = systemNode<SystemTuneRequestEvent>(position);
    fileBuiltNode(node);
    createSystemTuneRequestMessage(node);
}

void MIDISequence::createSystemTuneRequestMessage(const std::shared_ptr<SystemTuneRequestEvent>& event) {
    if (event) {
        writeChannelMessage(event, 0, 0, {.failure = ". \nEs konnte kein TUNE REQUEST Event erzeugt werden."},
                            &D::foundSystemTuneRequestEvent);
    }
}

// One call makes one clock. The MIDI standard runs 24 of them to a quarter note, so a steady clock
// takes a call for each position.
void MIDISequence::createSystemTimingClockEvent(double position) {
    const auto node = systemNode<SystemClockEvent>(position);
    fileBuiltNode(node);
    createSystemTimingClockMessage(node);
}

void MIDISequence::createSystemTimingClockMessage(const std::shared_ptr<SystemClockEvent>& event) {
    if (event) {
        writeChannelMessage(event, 0, 0, {.failure = ". \nEs konnte kein CLOCK Event erzeugt werden."},
                            &D::foundSystemClockEvent);
    }
}

// In the MIDI standard, start plays from the beginning of the song, while continue resumes from
// where the receiver stands.
void MIDISequence::createSystemStartEvent(double position) {
    const auto node = systemNode<SystemStartEvent>(position);
    fileBuiltNode(node);
    createSystemStartMessage(node);
}

void MIDISequence::createSystemStartMessage(const std::shared_ptr<SystemStartEvent>& event) {
    if (event) {
        // This is the one call among the system messages here that sets a prefix of its own; the
        // others leave that field at its default.
        writeChannelMessage(event, 0, 0,
                            {.failure = ". \nEs konnte kein START Event erzeugt werden.", .prefix = "1662 Fehler: "},
                            &D::foundSystemStartEvent);
    }
}

void MIDISequence::createSystemContinueEvent(double position) {
    const auto node = systemNode<SystemContinueEvent>(position);
    fileBuiltNode(node);
    createSystemContinueMessage(node);
}

void MIDISequence::createSystemContinueMessage(const std::shared_ptr<SystemContinueEvent>& event) {
    if (event) {
        writeChannelMessage(event, 0, 0, {.failure = ". \nEs konnte kein CONTINUE Event erzeugt werden."},
                            &D::foundSystemContinueEvent);
    }
}

void MIDISequence::createSystemStopEvent(double position) {
    const auto node = systemNode<SystemStopEvent>(position);
    fileBuiltNode(node);
    createSystemStopMessage(node);
}

void MIDISequence::createSystemStopMessage(const std::shared_ptr<SystemStopEvent>& event) {
    if (event) {
        writeChannelMessage(event, 0, 0, {.failure = ". \nEs konnte kein STOP Event erzeugt werden."},
                            &D::foundSystemStopEvent);
    }
}

// Makes a single event at the given position; nothing here repeats it, so a caller that needs a
// regular signal creates each one.
void MIDISequence::createSystemActiveSensingEvent(double position) {
    const auto node = systemNode<SystemActiveSensingEvent>(position);
    fileBuiltNode(node);
    createSystemActiveSensingMessage(node);
}

void MIDISequence::createSystemActiveSensingMessage(const std::shared_ptr<SystemActiveSensingEvent>& event) {
    if (event) {
        writeChannelMessage(event, 0, 0, {.failure = ". \nEs konnte kein ACTIVE SENSING Event erzeugt werden."},
                            &D::foundSystemActiveSensingEvent);
    }
}

void MIDISequence::createSystemResetEvent(double position) {
    const auto node = systemNode<SystemResetEvent>(position);
    fileBuiltNode(node);
    createSystemResetMessage(node);
}

// The zeros fill the two data arguments, as for the other messages without data; the delegate
// method passed last is what differs in kind from them.
void MIDISequence::createSystemResetMessage(const std::shared_ptr<SystemResetEvent>& event) {
    if (event) {
        writeChannelMessage(event, 0, 0, {.failure = ". \nEs konnte kein SYSTEM RESET Event erzeugt werden."},
                            &D::foundSystemResetEvent);
    }
}

}  // namespace zov
