// The import: a music sequence read into the node tree, one event node per
// event, each reported to the delegate as soon as it is filed.
#include "common/log.h"
#include "midi/model/event_nodes.h"
#include "midi/sequence/midi_sequence.h"
#include "midi/sequence/sequence_log.h"
#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/music_event_iterator.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace zov {

using namespace platform::musicsequence;
using platform::midi::ExtendedTempoEvent;
using platform::midi::MIDIChannelMessage;
using platform::midi::MIDINoteMessage;
using sequence_log::failure;
using sequence_log::kNoSequence;

namespace {

const char* const kAbsentRecord = "MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!";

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
    std::uint32_t declared = 0;
    std::span<const std::uint8_t> payload;
};

VariableRecord splitRecord(std::span<const std::uint8_t> record, std::size_t lengthOffset, std::size_t header) {
    VariableRecord split;
    std::memcpy(&split.declared, record.data() + lengthOffset, sizeof split.declared);
    const std::size_t present = record.size() - header;
    split.payload = record.subspan(header, std::min<std::size_t>(split.declared, present));
    return split;
}

}  // namespace

// What one walk of a track knows while it runs.
struct MIDISequence::Walk {
    std::int64_t index = 0;
    MusicTimeStamp time = -1.0;
    std::shared_ptr<ChannelAssignment> assignment;
};

void MIDISequence::musicSequenceToSequenceNode() {
    if (!musicSequence_ || !sequenceNode_) {
        safeprint(std::string(kNoSequence));
        return;
    }
    channelAssignments_.clear();
    patches_.fill(0);
    sequenceNode_->clear();
    sequenceLength_ = 0.0;

    // The property reads only have their failure lines to give: the values
    // themselves are not needed here.
    MusicTrack tempoTrack;
    const OSStatus tempoStatus = MusicSequenceGetTempoTrack(musicSequence_, &tempoTrack);
    if (tempoStatus != noErr) {
        safeprint(failure(tempoStatus, ". \nDie Tempo Spur konnte nicht ermittelt werden."));
        checkStatus(tempoStatus);
    } else {
        getTrackLength(tempoTrack);
        getTrackLoopInfo(tempoTrack);
        getTrackTimeResolution(tempoTrack);
        iterateEvents(tempoTrack, -1);
    }

    std::uint32_t count = 0;
    const OSStatus countStatus = MusicSequenceGetTrackCount(musicSequence_, &count);
    if (countStatus != noErr) {
        safeprint(failure(countStatus, ". \nDie Anzahl der Spuren konnte nicht ermittelt werden."));
        checkStatus(countStatus);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i >= maxTracks_) {
            safeprint("MIDISequence::Warnung: Die Anzahl der Spuren (" + std::to_string(count) +
                      ") in der Sequenz ist größer als das Maximum: " + std::to_string(maxTracks_) + ".");
        }
        MusicTrack track;
        const OSStatus status = MusicSequenceGetIndTrack(musicSequence_, i, &track);
        if (status != noErr) {
            safeprint(failure(status, ". \nFür den Index konnte keine Spur ermittelt werden."));
            checkStatus(status);
            break;
        }
        getTrackLength(track);
        getTrackLoopInfo(track);
        getTrackOffsetTime(track);
        getTrackMuteStaus(track);
        getTrackSoloStatus(track);
        getTrackAutomatedParameters(track);
        iterateEvents(track, i);
    }
}

void MIDISequence::iterateEvents(const MusicTrack& track, std::int64_t index) {
    Walk walk{.index = index, .assignment = std::make_shared<ChannelAssignment>()};
    if (index >= 0 && index < 16) {
        walk.assignment->index = index;
        channelAssignments_.push_back(walk.assignment);
    }
    if (!track) {
        safeprint("Fehler: Die Spur ist undefiniert.");
        return;
    }
    if (!sequenceNode_) {
        safeprint(std::string(kNoSequence));
        return;
    }
    std::optional<bool> hasEvent;
    const MusicEventIterator iterator = openIterator(track, hasEvent);
    if (!iterator) {
        return;
    }
    std::uint8_t more = hasEvent.value_or(false) ? 1 : 0;
    while (more != 0) {
        MusicEventType type = 0;
        const void* data = nullptr;
        std::uint32_t size = 0;
        const OSStatus read = MusicEventIteratorGetEventInfo(iterator, &walk.time, &type, &data, &size);
        if (read != noErr) {
            // Nothing was read: the values of the event before would only
            // make a duplicate of it, so this one is passed over.
            safeprint(failure(read, ". \nZum Event konnten keine Informationen abgerufen werden."));
        } else {
            ensureSongLength(walk.time);
            const std::span<const std::uint8_t> record =
                data ? std::span(static_cast<const std::uint8_t*>(data), size) : std::span<const std::uint8_t>();
            importEvent(walk, type, record);
        }
        if (!stepToNextEvent(iterator, more)) {
            break;
        }
    }
    DisposeMusicEventIterator(iterator);
}

std::shared_ptr<TrackNode> MIDISequence::nodeTrack(std::int64_t index) const {
    if (!sequenceNode_) {
        return nullptr;  // a delegate took the tree away during the walk
    }
    // The tempo track's walk (-1) files under track node 0, as the other
    // kinds of its events are; an index past the last track node lands on
    // the last one, with the node tree's warning.
    const auto clamped = std::clamp<std::int64_t>(index, 0, std::numeric_limits<std::uint16_t>::max());
    return sequenceNode_->getTrack(static_cast<std::uint16_t>(clamped));
}

template <typename Node>
void MIDISequence::fileAndReport(const Walk& walk, const std::shared_ptr<Node>& node,
                                 const std::shared_ptr<TrackNode>& trackNode, FoundCallback<Node> callback) {
    node->setPosition(walk.time);
    if (!trackNode) {
        return;  // a tree without that track node has nowhere to file it
    }
    trackNode->addEvent(node);
    if (delegate_) {
        (delegate_.get()->*callback)(node);
    }
}

void MIDISequence::importEvent(Walk& walk, MusicEventType type, std::span<const std::uint8_t> record) {
    // Records of the platform's fixed layouts, and the headers of the
    // variable ones, must be there whole before anything is read.
    const auto holds = [&](std::size_t size) {
        if (record.size() < size) {
            safeprint(kAbsentRecord);
            return false;
        }
        return true;
    };
    switch (type) {
        case kMusicEventType_MIDINoteMessage:
            if (holds(sizeof(MIDINoteMessage))) {
                importNote(walk, readRecord<MIDINoteMessage>(record));
            }
            break;
        case kMusicEventType_ExtendedNote:
            holds(sizeof(ExtendedNoteOnEvent));  // no node: the event only grew the song
            break;
        case kMusicEventType_ExtendedTempo:
            if (holds(sizeof(ExtendedTempoEvent))) {
                auto node = std::make_shared<TempoEvent>();
                node->setValue(readRecord<ExtendedTempoEvent>(record).bpm);
                fileAndReport(walk, node, sequenceNode_ ? sequenceNode_->getTempoTrack() : nullptr,
                              &SequenceFoundDelegate::foundTempoEvent);
            }
            break;
        case kMusicEventType_User:
            if (holds(offsetof(platform::midi::MusicEventUserData, data))) {
                importUser(walk, record);
            }
            break;
        case kMusicEventType_Meta:
            if (holds(offsetof(platform::midi::MIDIMetaEvent, data))) {
                importMeta(walk, record);
            }
            break;
        case kMusicEventType_MIDIChannelMessage:
            if (holds(sizeof(MIDIChannelMessage))) {
                importChannelMessage(walk, readRecord<MIDIChannelMessage>(record));
            }
            break;
        case kMusicEventType_MIDIRawData:
            if (record.size() < offsetof(platform::midi::MIDIRawData, data)) {
                safeprint("MIDISequence::Error: Sysex event pointer is nil.");
            } else {
                importSysEx(walk, record);
            }
            break;
        case kMusicEventType_Parameter:
            if (holds(sizeof(ParameterEvent))) {
                fileAndReport(walk, std::make_shared<AParameterEvent>(), nodeTrack(0),
                              &SequenceFoundDelegate::foundParameterEvent);
            }
            break;
        case kMusicEventType_AUPreset:
            if (holds(sizeof(AUPresetEvent))) {
                fileAndReport(walk, std::make_shared<AAUPresetEvent>(), nodeTrack(0),
                              &SequenceFoundDelegate::foundAUPresetEvent);
            }
            break;
        default:
            fileAndReport(walk, std::make_shared<UnknownEvent>(), nodeTrack(0),
                          &SequenceFoundDelegate::foundUnknownEvent);
    }
}

void MIDISequence::importNote(Walk& walk, const MIDINoteMessage& note) {
    auto node = std::make_shared<MidiNoteEvent>();
    node->setDuration(note.duration);
    node->setNumber(note.note);
    node->setVelocity(note.velocity);
    node->setReleaseVelocity(note.releaseVelocity);
    node->setChannel(note.channel);
    walk.assignment->channel = node->channel();
    fileAndReport(walk, node, nodeTrack(node->channel()), &SequenceFoundDelegate::foundNoteEvent);
}

void MIDISequence::importChannelMessage(Walk& walk, const MIDIChannelMessage& message) {
    const std::uint8_t channel = message.status & 0x0F;
    // The voice kinds compare the high four bits only, so a system status
    // (0xF0 and above) must never reach them.
    const std::uint8_t kind = message.status < STATUS_SYSEX ? message.status & 0xF0 : message.status;
    const auto voice = [&](const auto& node, auto callback) {
        node->setChannel(channel);
        walk.assignment->channel = channel;
        fileAndReport(walk, node, nodeTrack(channel), callback);
    };
    const auto system = [&](const auto& node, auto callback) { fileAndReport(walk, node, nodeTrack(0), callback); };
    switch (kind) {
        case STATUS_PPRESSURE: {
            auto node = std::make_shared<MidiPolyPressureEvent>();
            node->setNumber(message.data1);
            node->setValue(message.data2);
            voice(node, &SequenceFoundDelegate::foundPolyPressureEvent);
            break;
        }
        case STATUS_CONTROLLER: {
            auto node = std::make_shared<MidiControllerEvent>();
            node->setNumber(message.data1);
            node->setValue(message.data2);
            voice(node, &SequenceFoundDelegate::foundControllerEvent);
            break;
        }
        case STATUS_PROGRAM: {
            auto node = std::make_shared<MidiProgramChangeEvent>();
            node->setValue(message.data1);
            patches_[channel] = node->value();
            voice(node, &SequenceFoundDelegate::foundProgramChangeEvent);
            break;
        }
        case STATUS_CPRESSURE: {
            auto node = std::make_shared<MidiChannelPressureEvent>();
            node->setValue(message.data1);
            voice(node, &SequenceFoundDelegate::foundChannelPressureEvent);
            break;
        }
        case STATUS_PITCHBEND: {
            auto node = std::make_shared<MidiPitchBendEvent>();
            node->bend()->msb = message.data1;
            node->bend()->lsb = message.data2;
            voice(node, &SequenceFoundDelegate::foundPitchBendEvent);
            break;
        }
        case STATUS_SYSEX:
            break;  // a bare start of exclusive carries nothing to keep
        case STATUS_TIMECODE: {
            auto node = std::make_shared<SystemTimeCodeEvent>();
            node->setValue(message.data1);
            system(node, &SequenceFoundDelegate::foundSystemTimeCodeEvent);
            break;
        }
        case STATUS_SONGPOSITION: {
            auto node = std::make_shared<SystemSongPositionPointerEvent>();
            node->setMsb(message.data1);
            node->setLsb(message.data2);
            system(node, &SequenceFoundDelegate::foundSystemSongPositionPointerEvent);
            break;
        }
        case STATUS_SONGSELECT: {
            auto node = std::make_shared<SystemSongSelectEvent>();
            node->setValue(message.data1);
            system(node, &SequenceFoundDelegate::foundSystemSongSelectEvent);
            break;
        }
        case STATUS_TUNEREQUEST:
            system(std::make_shared<SystemTuneRequestEvent>(), &SequenceFoundDelegate::foundSystemTuneRequestEvent);
            break;
        case STATUS_TIMINGCLOCK:
            system(std::make_shared<SystemClockEvent>(), &SequenceFoundDelegate::foundSystemClockEvent);
            break;
        case STATUS_START:
            system(std::make_shared<SystemStartEvent>(), &SequenceFoundDelegate::foundSystemStartEvent);
            break;
        case STATUS_CONTINUE:
            system(std::make_shared<SystemContinueEvent>(), &SequenceFoundDelegate::foundSystemContinueEvent);
            break;
        case STATUS_STOP:
            system(std::make_shared<SystemStopEvent>(), &SequenceFoundDelegate::foundSystemStopEvent);
            break;
        case STATUS_ACTIVESENSING:
            system(std::make_shared<SystemActiveSensingEvent>(), &SequenceFoundDelegate::foundSystemActiveSensingEvent);
            break;
        case STATUS_RESET:
            system(std::make_shared<SystemResetEvent>(), &SequenceFoundDelegate::foundSystemResetEvent);
            break;
        default:
            system(std::make_shared<UnknownEvent>(), &SequenceFoundDelegate::foundUnknownEvent);
    }
}

void MIDISequence::importUser(Walk& walk, std::span<const std::uint8_t> record) {
    const VariableRecord split = splitRecord(record, offsetof(platform::midi::MusicEventUserData, length),
                                             offsetof(platform::midi::MusicEventUserData, data));
    MusicEventUserDataEx mirror;
    mirror.setPayload(split.payload);
    mirror.length = static_cast<std::uint32_t>(split.payload.size());
    auto node = std::make_shared<UserEvent>();
    node->setLength(split.declared);
    fillUserData(mirror, *node);
    fileAndReport(walk, node, nodeTrack(0), &SequenceFoundDelegate::foundUserEvent);
}

void MIDISequence::importSysEx(Walk& walk, std::span<const std::uint8_t> record) {
    const VariableRecord split =
        splitRecord(record, offsetof(platform::midi::MIDIRawData, length), offsetof(platform::midi::MIDIRawData, data));
    MIDIRawDataEx mirror;
    mirror.setPayload(split.payload);
    mirror.length = static_cast<std::uint32_t>(split.payload.size());
    auto node = std::make_shared<SystemExclusiveEvent>();
    node->setLength(split.declared);
    fillSysExData(mirror, *node);
    fileAndReport(walk, node, nodeTrack(0), &SequenceFoundDelegate::foundSysExEvent);
}

template <typename Node>
void MIDISequence::importMetaAs(Walk& walk, std::uint8_t type, MetaTrack destination, const MIDIMetaEventEx& mirror,
                                std::uint32_t declared, FoundCallback<Node> callback) {
    auto node = std::make_shared<Node>();
    node->setType(type);
    node->setLength(declared);
    fillMetaData(mirror, *node);
    fileAndReport(walk, node, nodeTrack(destination == MetaTrack::walked ? walk.index : 0), callback);
}

void MIDISequence::importMeta(Walk& walk, std::span<const std::uint8_t> record) {
    const VariableRecord split = splitRecord(record, offsetof(platform::midi::MIDIMetaEvent, dataLength),
                                             offsetof(platform::midi::MIDIMetaEvent, data));
    MIDIMetaEventEx mirror;
    mirror.metaEventType = record[offsetof(platform::midi::MIDIMetaEvent, metaEventType)];
    mirror.setPayload(split.payload);
    mirror.dataLength = static_cast<std::uint32_t>(split.payload.size());
    const std::uint8_t type = mirror.metaEventType;
    const auto as = [&]<typename Node>(MetaTrack destination, FoundCallback<Node> callback) {
        importMetaAs<Node>(walk, type, destination, mirror, split.declared, callback);
    };
    using D = SequenceFoundDelegate;
    switch (type) {
        case META_SEQUENCENUMBER:
            as(MetaTrack::first, &D::foundMetaSequenceNumberEvent);
            break;
        case META_TEXT:
            as(MetaTrack::first, &D::foundMetaTextEvent);
            break;
        case META_COPYRIGHT:
            as(MetaTrack::first, &D::foundMetaCopyrightEvent);
            break;
        case META_TRACKNAME:
            as(MetaTrack::walked, &D::foundMetaTrackNameEvent);
            break;
        case META_INSTRUMENTNAME:
            as(MetaTrack::walked, &D::foundMetaInstrumentNameEvent);
            break;
        case META_LYRICS:
            as(MetaTrack::first, &D::foundMetaLyricsEvent);
            break;
        case META_MARKER:
            as(MetaTrack::first, &D::foundMetaMarkerEvent);
            break;
        case META_CUEPOINT:
            as(MetaTrack::first, &D::foundMetaCuePointEvent);
            break;
        case META_PROGRAMNAME:
            as(MetaTrack::walked, &D::foundMetaProgramNameEvent);
            break;
        case META_DEVICENAME:
            as(MetaTrack::walked, &D::foundMetaDeviceNameEvent);
            break;
        case META_CHANNELPREFIX:
            as(MetaTrack::walked, &D::foundMetaChannelPrefixEvent);
            break;
        case META_MIDIPORT:
            as(MetaTrack::first, &D::foundMetaMidiPortEvent);
            break;
        case META_EOT:
            as(MetaTrack::walked, &D::foundMetaEndOfTrackEvent);
            break;
        case META_SETTEMPO:
            as(MetaTrack::first, &D::foundMetaSetTempoEvent);
            break;
        case META_SMTPOFFSET:
            as(MetaTrack::first, &D::foundMetaSMTPOffsetEvent);
            break;
        case META_TIMESIGNATURE:
            as(MetaTrack::first, &D::foundMetaTimeSignatureEvent);
            break;
        case META_KEYSIGNATURE:
            as(MetaTrack::first, &D::foundMetaKeySignatureEvent);
            break;
        case META_SPECIFIC:
            as(MetaTrack::first, &D::foundMetaSequencerSpecificEvent);
            break;
        default:
            importMetaAs<MetaUnknownEvent>(walk, META_UNKNOWN, MetaTrack::first, mirror, split.declared,
                                           &D::foundMetaUnknownEvent);
            safeprint("MIDISequence::Warnung: Unbekanntes Meta Event erhalten.");
    }
}

}  // namespace zov
