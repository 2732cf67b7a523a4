// Writing channel-voice and system-exclusive events.
#include "midi/sequence/message_writing.h"

#include <algorithm>
#include <cstring>

namespace zov {

using namespace platform::musicsequence;
using D = SequenceFoundDelegate;

// Looks the track node up by the node's channel and appends the node to it. A channel without a
// track node leaves the tree as it is, and the caller goes on to write the event all the same.
void MIDISequence::fileBuiltNode(const std::shared_ptr<EventNode>& node) const {
    // Without a tree, or one whose tracks were all removed, the node is only
    // written, as a writer called directly would.
    if (!sequenceNode_) {
        return;
    }
    if (const auto trackNode = sequenceNode_->getTrack(node->channel())) {
        trackNode->addEvent(node);
    }
}

// Builds the node, files it in the tree, then writes it into the music sequence. The writing gives
// no result back, so the node stays in the tree even when the platform refuses the event. The
// other create...Event methods here keep the same order.
void MIDISequence::createNoteEvent(double position, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                   std::uint8_t releaseVelocity, float duration) {
    auto node = std::make_shared<MidiNoteEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->setDuration(duration);
    node->setNumber(note);
    node->setVelocity(velocity);
    node->setReleaseVelocity(releaseVelocity);
    fileBuiltNode(node);
    createNoteMessage(node);
}

// Writes the node but does not file it: writeChannelNode calls this for nodes that are already in
// the tree, and filing here would add them a second time, possibly to the very children
// trackNodeToMusicTrack is still looping over. A null event is ignored.
void MIDISequence::createNoteMessage(const std::shared_ptr<MidiNoteEvent>& event) {
    if (!event) {
        return;
    }
    const WriterTexts texts{.failure = ". \nEs konnte keine neue Note für Kanal ", .namesChannel = true};
    writeEvent(event, event->channel(), texts, &D::foundNoteEvent,
               [&](const MusicTrack& track) -> std::optional<OSStatus> {
                   // The message carries its channel in a field of its own, not in the low half of
                   // a status byte, so its range has to be tested. An error status is returned
                   // without calling the platform.
                   if (event->channel() > kLastChannel) {
                       return kAudio_ParamError;
                   }
                   // The duration travels inside the message, so one call covers the whole note
                   // and no note-off is written for it.
                   const platform::midi::MIDINoteMessage message{.channel = event->channel(),
                                                                 .note = event->number(),
                                                                 .velocity = event->velocity(),
                                                                 .releaseVelocity = event->releaseVelocity(),
                                                                 .duration = event->duration()};
                   return MusicTrackNewMIDINoteEvent(track, event->position(), &message);
               });
}

void MIDISequence::createPolyphonicPressureEvent(double position, std::uint8_t channel, std::uint8_t number,
                                                 std::uint8_t value) {
    auto node = std::make_shared<MidiPolyPressureEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->setNumber(number);
    node->setValue(value);
    fileBuiltNode(node);
    createPolyphonicPressureMessage(node);
}

void MIDISequence::createPolyphonicPressureMessage(const std::shared_ptr<MidiPolyPressureEvent>& event) {
    if (event) {
        // Number comes first and value second, the order in which decodeChannelMessage takes them
        // from data1 and data2.
        writeChannelMessage(event, event->number(), event->value(),
                            {.failure = ". \nEs konnte kein POLY PRESSURE Event für Kanal ", .namesChannel = true},
                            &D::foundPolyPressureEvent);
    }
}

void MIDISequence::createControllerEvent(double position, std::uint8_t channel, std::uint8_t number,
                                         std::uint8_t value) {
    auto node = std::make_shared<MidiControllerEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->setNumber(number);
    node->setValue(value);
    fileBuiltNode(node);
    createControllerMessage(node);
}

void MIDISequence::createControllerMessage(const std::shared_ptr<MidiControllerEvent>& event) {
    if (event) {
        writeChannelMessage(event, event->number(), event->value(),
                            {.failure = ". \nEs konnte kein CONTROLLER Eventfür Kanal ",
                             .namesChannel = true,
                             .missingTrack = "MIDISequence::Die Spur ist undefiniert."},
                            &D::foundControllerEvent);
    }
}

void MIDISequence::createProgramChangeEvent(double position, std::uint8_t channel, std::uint8_t value) {
    auto node = std::make_shared<MidiProgramChangeEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->setValue(value);
    fileBuiltNode(node);
    createProgramChangeMessage(node);
}

void MIDISequence::createProgramChangeMessage(const std::shared_ptr<MidiProgramChangeEvent>& event) {
    if (event) {
        // A program change has a single data byte in MIDI; the 0 fills the place of the second.
        writeChannelMessage(event, event->value(), 0,
                            {.failure = ". \nEs konnte kein PROGRAM CHANGE Event für Kanal ", .namesChannel = true},
                            &D::foundProgramChangeEvent);
    }
}

void MIDISequence::createAfterTouchEvent(double position, std::uint8_t channel, std::uint8_t value) {
    auto node = std::make_shared<MidiChannelPressureEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->setValue(value);
    fileBuiltNode(node);
    createAfterTouchMessage(node);
}

void MIDISequence::createAfterTouchMessage(const std::shared_ptr<MidiChannelPressureEvent>& event) {
    if (event) {
        // As with program change, the pressure is the only data byte and 0 fills the place of the
        // second.
        writeChannelMessage(event, event->value(), 0,
                            {.failure = ". \nEs konnte kein CHANNEL PRESSURE Event für Kanal ", .namesChannel = true},
                            &D::foundChannelPressureEvent);
    }
}

void MIDISequence::createPitchWheelEvent(double position, std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb) {
    auto node = std::make_shared<MidiPitchBendEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->bend()->msb = msb;
    node->bend()->lsb = lsb;
    fileBuiltNode(node);
    createPitchWheelMessage(node);
}

void MIDISequence::createPitchWheelMessage(const std::shared_ptr<MidiPitchBendEvent>& event) {
    if (event) {
        // decodeChannelMessage fills msb from data1 and lsb from data2. The order here has to stay
        // in step with it, so change both places together.
        writeChannelMessage(event, event->bend()->msb, event->bend()->lsb,
                            {.failure = ". \nEs konnte kein PITCHBEND Event für Kanal ", .namesChannel = true},
                            &D::foundPitchBendEvent);
    }
}

// No channel is set, since a system-exclusive message has none; filing uses the channel a new node
// reports. The whole of data is stored even when length is smaller, and the limit is applied only
// when the record is built.
void MIDISequence::createSysExEvent(double position, std::uint16_t length, const std::vector<std::uint8_t>& data) {
    auto node = std::make_shared<SystemExclusiveEvent>();
    node->setPosition(position);
    node->data() = data;
    node->setLength(length);
    fileBuiltNode(node);
    createSysExMessage(node);
}

void MIDISequence::createSysExMessage(const std::shared_ptr<SystemExclusiveEvent>& event) {
    if (!event) {
        return;
    }
    writeEvent(event, 0, {.failure = ". \nEs konnte kein SYSEX Event erzeugt werden."}, &D::foundSysExEvent,
               [&](const MusicTrack& track) -> std::optional<OSStatus> {
                   const std::vector<std::uint8_t>& payload = event->data();
                   // The nullopt, unlike a status, says that no platform call was made. Only an
                   // empty payload ends here: a node with bytes but a length of 0 goes on and
                   // gives a record that is a header alone.
                   if (payload.empty()) {
                       safeprint("MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.");
                       return std::nullopt;
                   }
                   // The record never declares more bytes than the node holds.
                   const auto length = std::min<std::uint32_t>(event->length(), payload.size());
                   // offsetof counts the bytes before the payload, without the placeholder element
                   // and padding that sizeof would include. Six payload bytes with a declared
                   // length of 10 give length 6 and a block of header + 6 bytes; a declared length
                   // of 4 writes only the first 4.
                   constexpr std::size_t header = offsetof(platform::midi::MIDIRawData, data);
                   std::vector<std::uint8_t> block(header + length);
                   // Copied to the start of the block, so this relies on the length being the
                   // record's first field.
                   std::memcpy(block.data(), &length, sizeof length);
                   std::copy_n(payload.begin(), length, block.begin() + header);
                   return MusicTrackNewMIDIRawDataEvent(
                       track, event->position(), reinterpret_cast<const platform::midi::MIDIRawData*>(block.data()),
                       block.size());
               });
}

}  // namespace zov
