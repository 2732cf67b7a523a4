// The import: a music sequence read into the node tree, one event node per
// event, each reported to the delegate as soon as it is filed.
#include "common/log.h"
#include "midi/model/event_nodes.h"
#include "midi/sequence/iterated_event.h"
#include "midi/sequence/midi_sequence.h"
#include "midi/sequence/sequence_log.h"
#include "platform/musicsequence/music_event_iterator.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <string>

namespace zov {

using namespace platform::musicsequence;
using sequence_log::failure;
using sequence_log::kNoSequence;

namespace {

const char* const kAbsentRecord = "MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!";

// The meta kinds that describe the track they stand in are filed under the
// walked track's node; the others under the first.
bool describesItsTrack(std::uint8_t type) {
    switch (type) {
        case META_TRACKNAME:
        case META_INSTRUMENTNAME:
        case META_PROGRAMNAME:
        case META_DEVICENAME:
        case META_CHANNELPREFIX:
        case META_EOT:
            return true;
        default:
            return false;
    }
}

}  // namespace

// What one walk of a track knows while it runs.
struct MIDISequence::Walk {
    MusicTrack track;
    std::int64_t index = 0;
    MusicTimeStamp time = -1.0;
    std::shared_ptr<ChannelAssignment> assignment;
};

void MIDISequence::musicSequenceToSequenceNode() {
    try {
        importMusicSequence();
        return;
    } catch (const std::bad_alloc&) {
        forgetImport();
    }
    // Memory ran out on the way, as for a file too large for it: the sequence
    // is left as a load that failed leaves it, 16 empty tracks, read.
    safeprint(failure(kAudio_MemFullError, sequence_log::kSequenceNotRead));
    checkStatus(kAudio_MemFullError);
    try {
        create(16);
        importMusicSequence();
    } catch (const std::bad_alloc&) {
        forgetImport();
    }
}

void MIDISequence::forgetImport() {
    if (sequenceNode_) {
        sequenceNode_->clear();
    }
    readFrom_.clear();
    treeEventsInTempoTrack_.clear();
    treeEventsTempoTrack_.reset();
    channelAssignments_.clear();
    sequenceLength_ = 0.0;
}

void MIDISequence::importMusicSequence() {
    if (!musicSequence_ || !sequenceNode_) {
        safeprint(std::string(kNoSequence));
        return;
    }
    forgetImport();
    patches_.fill(0);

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
        readTrackProperties(track);
        iterateEvents(track, i);
    }
}

void MIDISequence::readTrackProperties(const MusicTrack& track) {
    getTrackLength(track);
    getTrackLoopInfo(track);
    getTrackOffsetTime(track);
    getTrackMuteStaus(track);
    getTrackSoloStatus(track);
    getTrackAutomatedParameters(track);
}

void MIDISequence::iterateEvents(const MusicTrack& track, std::int64_t index) {
    Walk walk{.track = track, .index = index, .assignment = std::make_shared<ChannelAssignment>()};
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
    const IteratorScope scope(iterator);
    std::uint8_t more = hasEvent.value_or(false) ? 1 : 0;
    while (more != 0) {
        IteratedEvent event;
        const OSStatus read = readIteratedEvent(iterator, event);
        if (read != noErr) {
            // Nothing was read: the values of the event before would only
            // make a duplicate of it, so this one is passed over.
            safeprint(failure(read, ". \nZum Event konnten keine Informationen abgerufen werden."));
        } else {
            walk.time = event.time;
            ensureSongLength(walk.time);
            importEvent(walk, event.type, event.record);
        }
        if (!stepToNextEvent(iterator, more)) {
            break;
        }
    }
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

void MIDISequence::importEvent(Walk& walk, MusicEventType type, std::span<const std::uint8_t> record) {
    const DecodedEvent event = decodeEvent(walk.time, type, record);
    switch (event.missing) {
        case DecodedEvent::Missing::record:
            safeprint(kAbsentRecord);
            return;
        case DecodedEvent::Missing::sysExRecord:
            safeprint("MIDISequence::Error: Sysex event pointer is nil.");
            return;
        case DecodedEvent::Missing::nothing:
            break;
    }
    if (!event.node) {
        return;  // the event only grew the song
    }
    std::shared_ptr<TrackNode> trackNode;
    switch (event.kind) {
        case DecodedEvent::Kind::note:
        case DecodedEvent::Kind::channelVoice: {
            const std::uint8_t channel = event.node->channel();
            walk.assignment->channel = channel;
            if (const auto program = std::dynamic_pointer_cast<MidiProgramChangeEvent>(event.node)) {
                patches_[channel] = program->value();
            }
            trackNode = nodeTrack(channel);
            break;
        }
        case DecodedEvent::Kind::tempo:
            trackNode = sequenceNode_ ? sequenceNode_->getTempoTrack() : nullptr;
            break;
        case DecodedEvent::Kind::meta:
            trackNode =
                nodeTrack(describesItsTrack(std::static_pointer_cast<MetaEvent>(event.node)->type()) ? walk.index : 0);
            break;
        default:
            trackNode = nodeTrack(0);
    }
    // A tree without that track node has nowhere to file it.
    if (trackNode) {
        trackNode->addEvent(event.node);
        readFrom_[event.node.get()] = {event.node, walk.track, readFrom_.size()};
        if (walk.index < 0 && type != kMusicEventType_ExtendedTempo) {
            // The tree holds it now: a write of the whole tree replaces it.
            const track_edits::TrackEvent read{walk.time, type, {record.begin(), record.end()}};
            treeEventsTempoTrack_ = walk.track;
            treeEventsInTempoTrack_.insert(
                std::upper_bound(treeEventsInTempoTrack_.begin(), treeEventsInTempoTrack_.end(), read), read);
        }
        if (delegate_) {
            event.report(*delegate_);
        }
    }
    if (event.kind == DecodedEvent::Kind::unknownMeta) {
        safeprint("MIDISequence::Warnung: Unbekanntes Meta Event erhalten.");
    }
}

}  // namespace zov
