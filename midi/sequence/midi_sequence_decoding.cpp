// Events of a walked music track made into event nodes, whichever walk
// files them.
#include "common/log.h"
#include "midi/model/event_nodes.h"
#include "midi/sequence/midi_sequence.h"
#include "platform/midi/extended_tempo_event.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace zov {

using namespace platform::musicsequence;
using platform::midi::ExtendedTempoEvent;
using platform::midi::MIDIChannelMessage;
using platform::midi::MIDINoteMessage;
using D = SequenceFoundDelegate;
using Kind = DecodedEvent::Kind;

namespace {

// Copies the bytes into a value instead of casting the pointer, because a byte span promises no
// alignment for Record. The caller must have checked that at least sizeof(Record) bytes are there,
// as decodeEvent does with holds, and Record must be trivially copyable.
template <typename Record>
Record readRecord(std::span<const std::uint8_t> record) {
    Record value;
    std::memcpy(&value, record.data(), sizeof value);
    return value;
}

// A record of variable length: its length field, and the payload bytes that
// really follow the header, never more than the field declares. The mirror
// a payload goes into keeps the payload's count as its length (the declared
// one whenever the record is whole), so no copy reads a byte the record
// lacked; the node keeps the declared length.
struct VariableRecord {
    // The length as the record states it, which is larger than payload.size() when the record ends
    // early.
    std::uint32_t declared = 0;
    std::span<const std::uint8_t> payload;
};

// Both offsets come from the platform struct, since the length field and the header size differ
// between record kinds. The payload is a view into the record, so it must not outlive the record's
// bytes.
VariableRecord splitRecord(std::span<const std::uint8_t> record, std::size_t lengthOffset, std::size_t header) {
    VariableRecord split;
    std::memcpy(&split.declared, record.data() + lengthOffset, sizeof split.declared);
    // Needs record.size() >= header, which decodeEvent has checked; with a shorter record this
    // unsigned subtraction would wrap round to a huge count.
    const std::size_t present = record.size() - header;
    // With a header of 4 bytes, a record of 10 that declares 9 gives a payload of 6. A record of
    // 12 that declares 5 gives 5, and the 3 bytes behind them are left out.
    split.payload = record.subspan(header, std::min<std::size_t>(split.declared, present));
    return split;
}

// Says so when a node holds less of a payload than its record declared (it
// keeps at most 1024 bytes). A system-exclusive message cut so keeps its
// end: its last byte kept becomes the F7 that closed it.
void reportCut(const VariableRecord& split, UserEvent& node, const std::string& what, bool endsMessage) {
    std::vector<std::uint8_t>& data = node.data();
    // Compares with what the node really holds, so the data must have been filled in before this
    // is called. It catches both causes of a loss: a record that ended early and the node's own
    // limit.
    if (split.declared <= data.size()) {
        return;
    }
    constexpr std::uint8_t kEndOfExclusive = 0xF7;
    // The last payload byte is the message's true end only if the record was whole, hence the
    // comparison with the declared length. A record that declares 1500 bytes but brings 900 keeps
    // its last byte untouched.
    const bool ended = endsMessage && !data.empty() && split.payload.size() == split.declared &&
                       split.payload.back() == kEndOfExclusive;
    if (ended) {
        // A whole message of 1500 bytes ending in F7 leaves 1024 in the node; the last of these,
        // at index 1023, is overwritten so that the shortened message is still closed.
        data.back() = kEndOfExclusive;
    }
    safeprint("MIDISequence::Warnung: Die Daten eines " + what + " (" + std::to_string(split.declared) +
              " Bytes) wurden auf " + std::to_string(data.size()) + " Bytes gekürzt" +
              (ended ? ", das letzte ist sein Ende F7." : "."));
}

// No node, for want of a whole record.
DecodedEvent missing(DecodedEvent::Missing why) {
    DecodedEvent event;
    event.missing = why;
    return event;
}

// Ties a node to the delegate method of its exact class. The node field is typed for every kind
// alike, while the closure keeps the typed pointer the callback needs and holds the node alive as
// long as the closure exists. Nothing is reported here: that happens when the caller runs report
// with a delegate.
template <typename Node>
DecodedEvent decoded(Kind kind, const std::shared_ptr<Node>& node, FoundCallback<Node> callback) {
    return {.kind = kind, .node = node, .report = [node, callback](SequenceFoundDelegate& delegate) {
                (delegate.*callback)(node);
            }};
}

// The channel comes from the message's own field, not from a status byte as in
// decodeChannelMessage. The position is left to decodeEvent.
DecodedEvent decodeNote(const MIDINoteMessage& note) {
    auto node = std::make_shared<MidiNoteEvent>();
    node->setDuration(note.duration);
    node->setNumber(note.note);
    node->setVelocity(note.velocity);
    node->setReleaseVelocity(note.releaseVelocity);
    node->setChannel(note.channel);
    return decoded(Kind::note, node, &D::foundNoteEvent);
}

// Splits the status byte into channel and kind. 0xB3 gives channel 3 and kind 0xB0, a controller,
// while 0xF8 is kept whole and gives the timing clock. Note-on and note-off statuses have no case
// and end as unknown events, since notes arrive as an event type of their own.
DecodedEvent decodeChannelMessage(const MIDIChannelMessage& message) {
    const std::uint8_t channel = message.status & 0x0F;
    // The voice kinds compare the high four bits only, so a system status
    // (0xF0 and above) must never reach them.
    const std::uint8_t kind = message.status < STATUS_SYSEX ? message.status & 0xF0 : message.status;
    // Only voice messages carry a channel in the low four bits. In a system status those bits
    // belong to the kind, so the system helper leaves the node's channel alone.
    const auto voice = [&](const auto& node, auto callback) {
        node->setChannel(channel);
        return decoded(Kind::channelVoice, node, callback);
    };
    const auto system = [](const auto& node, auto callback) { return decoded(Kind::system, node, callback); };
    switch (kind) {
        case STATUS_PPRESSURE: {
            auto node = std::make_shared<MidiPolyPressureEvent>();
            node->setNumber(message.data1);
            node->setValue(message.data2);
            return voice(node, &D::foundPolyPressureEvent);
        }
        case STATUS_CONTROLLER: {
            auto node = std::make_shared<MidiControllerEvent>();
            node->setNumber(message.data1);
            node->setValue(message.data2);
            return voice(node, &D::foundControllerEvent);
        }
        case STATUS_PROGRAM: {
            auto node = std::make_shared<MidiProgramChangeEvent>();
            node->setValue(message.data1);
            return voice(node, &D::foundProgramChangeEvent);
        }
        case STATUS_CPRESSURE: {
            auto node = std::make_shared<MidiChannelPressureEvent>();
            node->setValue(message.data1);
            return voice(node, &D::foundChannelPressureEvent);
        }
        case STATUS_PITCHBEND: {
            auto node = std::make_shared<MidiPitchBendEvent>();
            node->bend()->msb = message.data1;
            node->bend()->lsb = message.data2;
            return voice(node, &D::foundPitchBendEvent);
        }
        case STATUS_SYSEX:
            // No node comes of this, so decodeEvent has no position to set. Exclusive messages
            // with their bytes arrive as raw data records and go through decodeSysEx.
            return {};  // a bare start of exclusive carries nothing to keep
        case STATUS_TIMECODE: {
            auto node = std::make_shared<SystemTimeCodeEvent>();
            node->setValue(message.data1);
            return system(node, &D::foundSystemTimeCodeEvent);
        }
        case STATUS_SONGPOSITION: {
            auto node = std::make_shared<SystemSongPositionPointerEvent>();
            node->setMsb(message.data1);
            node->setLsb(message.data2);
            return system(node, &D::foundSystemSongPositionPointerEvent);
        }
        case STATUS_SONGSELECT: {
            auto node = std::make_shared<SystemSongSelectEvent>();
            node->setValue(message.data1);
            return system(node, &D::foundSystemSongSelectEvent);
        }
        // From here on the messages have no data bytes, so data1 and data2 are not looked at.
        case STATUS_TUNEREQUEST:
            return system(std::make_shared<SystemTuneRequestEvent>(), &D::foundSystemTuneRequestEvent);
        case STATUS_TIMINGCLOCK:
            return system(std::make_shared<SystemClockEvent>(), &D::foundSystemClockEvent);
        case STATUS_START:
            return system(std::make_shared<SystemStartEvent>(), &D::foundSystemStartEvent);
        case STATUS_CONTINUE:
            return system(std::make_shared<SystemContinueEvent>(), &D::foundSystemContinueEvent);
        case STATUS_STOP:
            return system(std::make_shared<SystemStopEvent>(), &D::foundSystemStopEvent);
        case STATUS_ACTIVESENSING:
            return system(std::make_shared<SystemActiveSensingEvent>(), &D::foundSystemActiveSensingEvent);
        case STATUS_RESET:
            return system(std::make_shared<SystemResetEvent>(), &D::foundSystemResetEvent);
        default:
            // The status byte is not kept in the node; only the position, set later, tells such
            // events apart.
            return decoded(Kind::unknown, std::make_shared<UnknownEvent>(), &D::foundUnknownEvent);
    }
}

}  // namespace

// Turns one platform event into a node plus the report that announces it. There are three
// outcomes: a node with its position set, an empty result for events that are understood but give
// no node, and a result marked with the reason when the record is too short. Neither filing nor
// reporting happens here.
DecodedEvent MIDISequence::decodeEvent(MusicTimeStamp time, MusicEventType type, std::span<const std::uint8_t> record) {
    // Records of the platform's fixed layouts, and the headers of the
    // variable ones, must be there whole before anything is read.
    const auto holds = [&](std::size_t size) { return record.size() >= size; };
    // Prepared once for the types that share this reason; raw data records return a reason of
    // their own, so that a caller can tell the two apart.
    const DecodedEvent absent = missing(DecodedEvent::Missing::record);
    DecodedEvent event;
    switch (type) {
        case kMusicEventType_MIDINoteMessage:
            if (!holds(sizeof(MIDINoteMessage))) {
                return absent;
            }
            event = decodeNote(readRecord<MIDINoteMessage>(record));
            break;
        case kMusicEventType_ExtendedNote:
            // No node: the event only grows the song.
            return holds(sizeof(ExtendedNoteOnEvent)) ? DecodedEvent{} : absent;
        case kMusicEventType_ExtendedTempo: {
            if (!holds(sizeof(ExtendedTempoEvent))) {
                return absent;
            }
            auto node = std::make_shared<TempoEvent>();
            node->setValue(readRecord<ExtendedTempoEvent>(record).bpm);
            event = decoded(Kind::tempo, node, &D::foundTempoEvent);
            break;
        }
        case kMusicEventType_User:
            // The test covers the header up to data only. sizeof would also count the placeholder
            // element and its padding: with a 4-byte length in front of data, sizeof is 8, and a
            // complete record with 2 payload bytes, 6 in all, would be refused. The meta and raw
            // data cases do the same.
            if (!holds(offsetof(platform::midi::MusicEventUserData, data))) {
                return absent;
            }
            event = decodeUser(record);
            break;
        case kMusicEventType_Meta:
            if (!holds(offsetof(platform::midi::MIDIMetaEvent, data))) {
                return absent;
            }
            event = decodeMeta(record);
            break;
        case kMusicEventType_MIDIChannelMessage:
            if (!holds(sizeof(MIDIChannelMessage))) {
                return absent;
            }
            event = decodeChannelMessage(readRecord<MIDIChannelMessage>(record));
            break;
        case kMusicEventType_MIDIRawData:
            if (!holds(offsetof(platform::midi::MIDIRawData, data))) {
                return missing(DecodedEvent::Missing::sysExRecord);
            }
            event = decodeSysEx(record);
            break;
        case kMusicEventType_Parameter:
            if (!holds(sizeof(ParameterEvent))) {
                return absent;
            }
            // The record's size is checked but its contents are not read, so the node only marks
            // that a parameter event stood at this time. The preset case below is alike.
            event = decoded(Kind::parameter, std::make_shared<AParameterEvent>(), &D::foundParameterEvent);
            break;
        case kMusicEventType_AUPreset:
            if (!holds(sizeof(AUPresetEvent))) {
                return absent;
            }
            event = decoded(Kind::preset, std::make_shared<AAUPresetEvent>(), &D::foundAUPresetEvent);
            break;
        default:
            // No size is tested because nothing is read from the record.
            event = decoded(Kind::unknown, std::make_shared<UnknownEvent>(), &D::foundUnknownEvent);
    }
    // The one place where positions are set, so the decoders above and below need not know the
    // time. A bare start of exclusive arrives here without a node.
    if (event.node) {
        event.node->setPosition(time);
    }
    return event;
}

// The payload goes from the record into the mirror and from there into the node. reportCut must
// come last, since it measures the data the node ended up with.
DecodedEvent MIDISequence::decodeUser(std::span<const std::uint8_t> record) {
    const VariableRecord split = splitRecord(record, offsetof(platform::midi::MusicEventUserData, length),
                                             offsetof(platform::midi::MusicEventUserData, data));
    MusicEventUserDataEx mirror;
    mirror.setPayload(split.payload);
    auto node = std::make_shared<UserEvent>();
    // The declared length, not the count of bytes kept, so length() may exceed data().size()
    // afterwards.
    node->setLength(split.declared);
    fillUserData(mirror, *node);
    reportCut(split, *node, "USER Events", false);
    return decoded(Kind::user, node, &D::foundUserEvent);
}

DecodedEvent MIDISequence::decodeSysEx(std::span<const std::uint8_t> record) {
    const VariableRecord split =
        splitRecord(record, offsetof(platform::midi::MIDIRawData, length), offsetof(platform::midi::MIDIRawData, data));
    MIDIRawDataEx mirror;
    mirror.setPayload(split.payload);
    auto node = std::make_shared<SystemExclusiveEvent>();
    node->setLength(split.declared);
    fillSysExData(mirror, *node);
    // Passing true lets a shortened message keep its closing F7; user and meta data have no such
    // end mark and pass false.
    reportCut(split, *node, "SYSEX Events", true);
    return decoded(Kind::sysEx, node, &D::foundSysExEvent);
}

DecodedEvent MIDISequence::decodeMeta(std::span<const std::uint8_t> record) {
    const VariableRecord split = splitRecord(record, offsetof(platform::midi::MIDIMetaEvent, dataLength),
                                             offsetof(platform::midi::MIDIMetaEvent, data));
    MIDIMetaEventEx mirror;
    // Read straight from its offset in the record; decodeEvent's header check guarantees that the
    // byte is there.
    mirror.metaEventType = record[offsetof(platform::midi::MIDIMetaEvent, metaEventType)];
    mirror.setPayload(split.payload);
    // Node is deduced from the callback's parameter, so the delegate method named in a case picks
    // the node class as well. The last two parameters matter only for the unknown kind: with
    // Kind::meta the node gets the type from the record and the type argument is ignored.
    const auto as = [&]<typename Node>(FoundCallback<Node> callback, Kind kind = Kind::meta, std::uint8_t type = 0) {
        auto node = std::make_shared<Node>();
        node->setType(kind == Kind::meta ? mirror.metaEventType : type);
        node->setLength(split.declared);
        fillMetaData(mirror, *node);
        // to_string writes the type in decimal, so type 0x51 shows up as 81 in the log.
        reportCut(split, *node, "META Events vom Typ " + std::to_string(mirror.metaEventType), false);
        return decoded(kind, node, callback);
    };
    switch (mirror.metaEventType) {
        case META_SEQUENCENUMBER:
            return as(&D::foundMetaSequenceNumberEvent);
        case META_TEXT:
            return as(&D::foundMetaTextEvent);
        case META_COPYRIGHT:
            return as(&D::foundMetaCopyrightEvent);
        case META_TRACKNAME:
            return as(&D::foundMetaTrackNameEvent);
        case META_INSTRUMENTNAME:
            return as(&D::foundMetaInstrumentNameEvent);
        case META_LYRICS:
            return as(&D::foundMetaLyricsEvent);
        case META_MARKER:
            return as(&D::foundMetaMarkerEvent);
        case META_CUEPOINT:
            return as(&D::foundMetaCuePointEvent);
        case META_PROGRAMNAME:
            return as(&D::foundMetaProgramNameEvent);
        case META_DEVICENAME:
            return as(&D::foundMetaDeviceNameEvent);
        case META_CHANNELPREFIX:
            return as(&D::foundMetaChannelPrefixEvent);
        case META_MIDIPORT:
            return as(&D::foundMetaMidiPortEvent);
        case META_EOT:
            return as(&D::foundMetaEndOfTrackEvent);
        case META_SETTEMPO:
            return as(&D::foundMetaSetTempoEvent);
        case META_SMTPOFFSET:
            return as(&D::foundMetaSMTPOffsetEvent);
        case META_TIMESIGNATURE:
            return as(&D::foundMetaTimeSignatureEvent);
        case META_KEYSIGNATURE:
            return as(&D::foundMetaKeySignatureEvent);
        case META_SPECIFIC:
            return as(&D::foundMetaSequencerSpecificEvent);
        default: {
            DecodedEvent unknown = as(&D::foundMetaUnknownEvent, Kind::unknownMeta, META_UNKNOWN);
            // The cast holds because the callback passed just above made the helper build a
            // MetaUnknownEvent. Its own type is META_UNKNOWN, so the type number found in the
            // record is stored separately here and is not lost.
            std::static_pointer_cast<MetaUnknownEvent>(unknown.node)->setFileType(mirror.metaEventType);
            return unknown;
        }
    }
}

}  // namespace zov
