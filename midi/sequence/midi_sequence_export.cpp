// The node tree written back into the music sequence, each event node through
// the writer of its kind.
#include "common/log.h"
#include "midi/model/event_nodes.h"
#include "midi/sequence/message_writing.h"
#include "midi/sequence/midi_sequence.h"
#include "midi/sequence/track_edits.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace zov {

using namespace platform::musicsequence;

namespace {

const char* const kNoTarget = "MIDISequence::Fehler: Die Ziel Sequenz ist undefiniert.";
const char* const kNoTargetTrack = "MIDISequence::Fehler: Die Ziel Spur ist undefiniert.";
const char* const kNoSourceTrack = "MIDISequence::Fehler: Die Quell Spur ist undefiniert.";
const char* const kNoSourcePattern = "MIDISequence::Fehler: Das Quell Pattern ist undefiniert.";
const char* const kNoUpdateTrack = "MIDISequence::Fehler: Die Zielspur für das Update konnte nicht ermittelt werden.";
const char* const kUnassigned = "MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden.";
const char* const kDone = "MIDISequence::Info: .";

// True when `value` is there; otherwise logs `line`.
template <typename Value>
bool present(const Value& value, const char* line) {
    // Works for anything that converts to bool, shared pointers included. Callers chain it with
    // ||, so the first missing item ends the test and only its line is logged.
    if (!value) {
        safeprint(line);
    }
    return static_cast<bool>(value);
}

}  // namespace

// Empties the music sequence, then writes the tempo nodes and after them each track node. Nodes
// that were read from a track of this same sequence are only collected on the way; they are
// written together when the TreeWriting object goes out of scope.
void MIDISequence::sequenceNodeToMusicSequence() {
    if (!present(musicSequence_, kNoTarget) ||
        !present(sequenceNode_, "MIDISequence::Fehler: Die Quell Sequenz ist undefiniert.")) {
        return;
    }
    // Comes before the tempo track is fetched, so a failure there returns with the sequence
    // already emptied.
    clear();
    MusicTrack tempoTrack;
    if (MusicSequenceGetTempoTrack(musicSequence_, &tempoTrack) != noErr) {
        safeprint("MIDISequence::Fehler: Die Tempo Spur konnte nicht abgerufen werden.");
        return;
    }
    if (!tempoTrack) {
        safeprint("MIDISequence::Fehler: Die Tempo Spur ist undefiniert.");
        return;
    }
    // Its lifetime is what counts. It has to exist before the loops, because trackReadFrom finds
    // no track until the constructor has filled writingTreeInto_, and then no node would be held
    // back. Its destructor also runs on the early return below, so nodes collected by then are
    // still written.
    const TreeWriting writing(*this);
    // The tree's tempo nodes are about to be written in full, and events left from before would
    // stand beside them.
    removeTempoEvents(tempoTrack);
    for (const auto& node : sequenceNode_->getTempoTrack()->eventChildren()) {
        const auto tempo = std::dynamic_pointer_cast<TempoEvent>(node);
        if (!tempo) {
            safeprint(kUnassigned);  // the tempo track holds tempo events only
            continue;
        }
        if (trackReadFrom(*tempo)) {
            heldBack_.push_back(tempo);  // written with the other nodes read, in their order
            continue;
        }
        // A refused tempo event ends the whole export before any track node is handled.
        if (!writeTempo(tempoTrack, *tempo)) {
            return;
        }
    }
    for (const auto& trackNode : sequenceNode_->children()) {
        MusicTrack musicTrack;
        // Uses the channel as a track index. If a file holds channels 0 and 9 only, their tracks
        // are 0 and 1: index 9 fails here, and the nodes of channel 9 return to track 1 through
        // the track remembered at reading.
        if (MusicSequenceGetIndTrack(musicSequence_, trackNode->channel(), &musicTrack) != noErr) {
            // A file gives the channels it holds a track each, in order, so
            // a channel's track may stand at another index: what was read
            // from it goes back all the same.
            if (!writeNodesReadBack(*trackNode)) {
                safeprint("MIDISequence::Fehler: Eine Spur " + decimal(trackNode->channel()) +
                          " konnte nicht abgerufen werden.");
            }
            continue;
        }
        if (!musicTrack) {
            safeprint(kNoUpdateTrack);
            continue;
        }
        trackNodeToMusicTrack(trackNode, musicTrack);
    }
}

// Writes the track's own events first and those of its patterns after them. Called outside a
// whole-tree write, it replaces the content of the music track.
void MIDISequence::trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, const MusicTrack& musicTrack) {
    if (!present(musicSequence_, kNoTarget) || !present(musicTrack, kNoTargetTrack) ||
        !present(trackNode, kNoSourceTrack)) {
        return;
    }
    // Writing the whole tree, every track was emptied at its start; emptying
    // one again would take out what earlier track nodes wrote back into it.
    if (writingTreeInto_.empty()) {
        clear(musicTrack);
    }
    for (const auto& event : trackNode->eventChildren()) {
        eventsToMusicTrack(event, musicTrack, 0.0);
    }
    for (const auto& pattern : trackNode->patternChildren()) {
        for (const auto& event : pattern->eventChildren()) {
            eventsToMusicTrack(event, musicTrack, 0.0);
        }
    }
}

// No TreeWriting exists here, so called on its own this holds no node back: the events are written
// at once, in the order of the tree. clear() takes the whole sequence, so what other tracks held
// goes too.
void MIDISequence::trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode) {
    if (!present(musicSequence_, kNoTarget) || !present(trackNode, kNoSourceTrack)) {
        return;
    }
    clear();
    const MusicTrack musicTrack = getTrack(trackNode->channel());
    if (!musicTrack) {
        safeprint(kNoUpdateTrack);
        return;
    }
    trackNodeToMusicTrack(trackNode, musicTrack);
}

void MIDISequence::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode,
                                           const MusicTrack& musicTrack) {
    if (!present(musicSequence_, kNoTarget) || !present(patternNode, kNoSourcePattern) ||
        !present(musicTrack, kNoTargetTrack)) {
        return;
    }
    clear(musicTrack);
    for (const auto& event : patternNode->eventChildren()) {
        eventsToMusicTrack(event, musicTrack, 0.0);
    }
}

void MIDISequence::patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode) {
    if (!present(musicSequence_, kNoTarget) || !present(patternNode, kNoSourcePattern)) {
        return;
    }
    clear();
    for (const auto& event : patternNode->eventChildren()) {
        // The pattern goes to track 0. The track is tested per event inside eventsToMusicTrack, so
        // if it is missing, one error line appears for each event.
        eventsToMusicTrack(event, getTrack(0), 0.0);
    }
}

// Prepares a whole-tree write: takes out of the tempo track what the tree put there before, then
// records which tracks belong to the sequence. If the tempo track can't be had, writingTreeInto_
// stays as it was and nothing is removed.
MIDISequence::TreeWriting::TreeWriting(MIDISequence& sequence) : sequence_(sequence) {
    const MusicSequence& music = sequence_.musicSequence_;
    MusicTrack tempoTrack;
    if (!music || MusicSequenceGetTempoTrack(music, &tempoTrack) != noErr) {
        return;
    }
    // Only from the tempo track they were read from or written into: a
    // music sequence put in place since holds none of the tree's.
    if (sequence_.treeEventsTempoTrack_.lock() == tempoTrack) {
        // These are events other than tempo, which removeTempoEvents is not asked for by name;
        // left in place they would stand twice after this write.
        track_edits::removeEvents(tempoTrack, std::move(sequence_.treeEventsInTempoTrack_));
    }
    // Needed in both cases: after the move the vector's content is unspecified, and with another
    // tempo track the remembered events no longer apply.
    sequence_.treeEventsInTempoTrack_.clear();
    // Inserted by hand because the platform's track count does not include the tempo track. The
    // set holds bare addresses, used only to recognise a track.
    sequence_.writingTreeInto_.insert(tempoTrack.get());
    std::uint32_t count = 0;
    MusicSequenceGetTrackCount(music, &count);
    for (std::uint32_t i = 0; i < count; ++i) {
        MusicTrack track;
        // A track that can't be fetched is left out of the set, so nodes read from it are treated
        // like new ones.
        if (MusicSequenceGetIndTrack(music, i, &track) == noErr) {
            sequence_.writingTreeInto_.insert(track.get());
        }
    }
}

// The order matters: writeHeldBack asks trackReadFrom for the track of each tempo node, and that
// returns null as soon as writingTreeInto_ is empty.
MIDISequence::TreeWriting::~TreeWriting() {
    sequence_.writeHeldBack();
    sequence_.writingTreeInto_.clear();
}

// Writes the collected nodes in the order in which they were read. The tree groups events by track
// node and pattern, whereas several groups may go back to one music track, so the order of the
// tree could change the sequence of events that share a time.
void MIDISequence::writeHeldBack() {
    // Taken over into a local list so that the member is empty before any writer runs; the clear()
    // below makes that certain after the move.
    std::vector<std::shared_ptr<EventNode>> nodes = std::move(heldBack_);
    heldBack_.clear();
    // What this write puts into the tempo track is the tree's there, for the
    // next write to replace.
    MusicTrack tempoTrack;
    if (!musicSequence_ || MusicSequenceGetTempoTrack(musicSequence_, &tempoTrack) != noErr) {
        tempoTrack = nullptr;
    }
    // A snapshot of the tempo track before the write, to find out afterwards what was added. It
    // has to be taken before the first node is written.
    const std::vector<track_edits::TrackEvent> before =
        tempoTrack ? track_edits::eventsOtherThanTempo(tempoTrack) : std::vector<track_edits::TrackEvent>{};
    std::stable_sort(nodes.begin(), nodes.end(), [&](const auto& a, const auto& b) {
        // at() would throw for a node without an entry. The nodes got into this list only after
        // trackReadFrom had found theirs, so entries must not be dropped from readFrom_ in
        // between. Orders 7, 3 and 5 are written as 3, 5, 7.
        return readFrom_.at(a.get()).order < readFrom_.at(b.get()).order;
    });
    for (const auto& node : nodes) {
        // Tempo nodes are recognised by class before the status is looked at, since they need
        // their own track. The others go straight to their writers: eventsToMusicTrack would find
        // their track again and put them back into heldBack_ unwritten.
        if (const auto tempo = std::dynamic_pointer_cast<TempoEvent>(node)) {
            writeTempo(trackReadFrom(*tempo), *tempo);
        } else if (node->statusMask() == 0) {
            writeMetaNode(node);
        } else {
            writeChannelNode(node);
        }
    }
    if (tempoTrack) {
        const std::vector<track_edits::TrackEvent> after = track_edits::eventsOtherThanTempo(tempoTrack);
        // Keeps what is in the second snapshot and not in the first; duplicates count, so one copy
        // before and two after leave one. set_difference needs both lists sorted, so
        // eventsOtherThanTempo has to deliver them in order. The next TreeWriting removes these
        // events.
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(treeEventsInTempoTrack_));
        // Remembered along with the events, so that the next write can tell whether it still deals
        // with the same tempo track.
        treeEventsTempoTrack_ = tempoTrack;
    }
}

// Answers only during a whole-tree write; at other times it returns null, and callers then write
// the node at once. Null also means that the node was not read from a track, or that its track is
// gone or not among those being written.
MIDISequence::MusicTrack MIDISequence::trackReadFrom(const EventNode& node) const {
    if (writingTreeInto_.empty()) {
        return nullptr;
    }
    const auto found = readFrom_.find(&node);
    // The node at this address may be a newer one than the node read.
    if (found == readFrom_.end() || found->second.node.lock().get() != &node) {
        return nullptr;
    }
    MusicTrack track = found->second.track.lock();
    // A track may still be alive yet belong to a music sequence that has since been replaced; the
    // lookup in the set rules that out.
    return track && writingTreeInto_.contains(track.get()) ? track : nullptr;
}

// The caller decides what a failure means: sequenceNodeToMusicSequence stops at it, while
// writeHeldBack goes on with the next node.
bool MIDISequence::writeTempo(const MusicTrack& tempoTrack, const TempoEvent& tempo) {
    if (MusicTrackNewExtendedTempoEvent(tempoTrack, tempo.position(), tempo.value()) != noErr) {
        safeprint("MIDISequence::Fehler: Das Tempo Event konnte nicht eingefügt werden.");
        return false;
    }
    return true;
}

// Goes through all nodes even after one without a track, so that the others still get back. The
// result is true when every node had its track, which includes a track node with no events.
bool MIDISequence::writeNodesReadBack(const TrackNode& trackNode) {
    bool all = true;
    const auto writeBack = [&](const std::shared_ptr<EventNode>& event) {
        if (const MusicTrack track = trackReadFrom(*event)) {
            // As trackReadFrom has just found the track, this call ends in heldBack_, not in an
            // immediate write.
            eventsToMusicTrack(event, track, 0.0);
        } else {
            all = false;
        }
    };
    for (const auto& event : trackNode.eventChildren()) {
        writeBack(event);
    }
    for (const auto& pattern : trackNode.patternChildren()) {
        for (const auto& event : pattern->eventChildren()) {
            writeBack(event);
        }
    }
    return all;
}

namespace {

// Hands `node` to `write` when it is of the class `Node` its status names.
template <typename Node, typename Write>
bool writeAs(const std::shared_ptr<EventNode>& node, Write write) {
    // The result tells whether the class matched, not whether the writing worked, since write
    // returns nothing that is looked at.
    const auto typed = std::dynamic_pointer_cast<Node>(node);
    if (typed) {
        write(typed);
    }
    return typed != nullptr;
}

}  // namespace

// Decides for one node whether it is held back or written now, and by which of the two writers.
// The track is tested for presence only; the writers are handed the event alone.
void MIDISequence::eventsToMusicTrack(const std::shared_ptr<EventNode>& event, const MusicTrack& track, double offset) {
    if (!present(musicSequence_, kNoTarget) || !present(track, kNoTargetTrack) ||
        !present(event, "MIDISequence::Fehler: Das Event ist undefiniert.")) {
        return;
    }
    // Changes the node itself, and the change stays. With an offset of 2, a node at 4 moves to 6,
    // and a second call would take it to 8; the calls here pass 0.
    event->setPosition(event->position() + offset);
    if (trackReadFrom(*event)) {
        heldBack_.push_back(event);  // written when the whole tree is, in the order of reading
        return;
    }
    // A status of 0 marks a meta node. Channel, system and system-exclusive nodes have a status of
    // their own.
    if (event->statusMask() == 0) {
        writeMetaNode(event);
    } else {
        writeChannelNode(event);
    }
}

void MIDISequence::writeMetaNode(const std::shared_ptr<EventNode>& event) {
    const auto meta = std::dynamic_pointer_cast<MetaEvent>(event);
    if (!meta) {
        safeprint("MIDISequence::Warnung: Ein üngültiges META Element (0x00) wurde gefunden.");
        return;
    }
    // A meta node of a type without a writer of its own, or whose class is
    // not its type's, is written as it stands: its type and its data.
    bool written = false;
    // Node is deduced from the writer's parameter, so naming the writer also fixes the class to
    // test for. written becomes true once the class fits, even if the writer then fails, so the
    // fallback below does not try the same event again.
    const auto as = [&]<typename Node>(void (MIDISequence::*writer)(const std::shared_ptr<Node>&)) {
        written = writeAs<Node>(event, [&](const std::shared_ptr<Node>& node) { (this->*writer)(node); });
    };
    switch (meta->type()) {
        case META_SEQUENCENUMBER:
            as(&MIDISequence::createMetaSequenceNumberMessage);
            break;
        case META_TEXT:
            as(&MIDISequence::createMetaTextMessage);
            break;
        case META_COPYRIGHT:
            as(&MIDISequence::createMetaCopyrightMessage);
            break;
        case META_TRACKNAME:
            as(&MIDISequence::createMetaTrackNameMessage);
            break;
        case META_INSTRUMENTNAME:
            as(&MIDISequence::createMetaInstrumentNameMessage);
            break;
        case META_LYRICS:
            as(&MIDISequence::createMetaLyricsMessage);
            break;
        case META_MARKER:
            as(&MIDISequence::createMetaMarkerMessage);
            break;
        case META_CUEPOINT:
            as(&MIDISequence::createMetaCuePointMessage);
            break;
        case META_PROGRAMNAME:
            as(&MIDISequence::createMetaProgramNameMessage);
            break;
        case META_DEVICENAME:
            as(&MIDISequence::createMetaDeviceNameMessage);
            break;
        case META_CHANNELPREFIX:
            as(&MIDISequence::createMetaChannelPrefixMessage);
            break;
        case META_MIDIPORT:
            as(&MIDISequence::createMetaMidiPortMessage);
            break;
        case META_EOT:
            as(&MIDISequence::createMetaEndOfTrackMessage);
            break;
        case META_SETTEMPO:
            as(&MIDISequence::createMetaSetTempoMessage);
            break;
        case META_SMTPOFFSET:
            as(&MIDISequence::createMetaSMTPOffsetMessage);
            break;
        case META_TIMESIGNATURE:
            as(&MIDISequence::createMetaTimeSignatureMessage);
            break;
        case META_KEYSIGNATURE:
            as(&MIDISequence::createMetaKeySignatureMessage);
            break;
        case META_SPECIFIC:
            as(&MIDISequence::createMetaSequencerSpecificMessage);
            break;
        default:
            break;
    }
    if (written) {
        return;
    }
    const char* const failure = ". \nEs konnte kein META Event erzeugt werden.";
    // Tried first because its delegate method takes the more specific class; other meta nodes are
    // reported through the general one.
    if (const auto unknown = std::dynamic_pointer_cast<MetaUnknownEvent>(meta)) {
        writeMetaMessage(unknown, failure, &SequenceFoundDelegate::foundMetaUnknownEvent);
    } else {
        writeMetaMessage(meta, failure, &SequenceFoundDelegate::foundMetaEvent);
    }
}

// Handles the system kinds and system-exclusive events as well as the channel kinds, since what
// they share is a status other than 0.
void MIDISequence::writeChannelNode(const std::shared_ptr<EventNode>& event) {
    // Each kind is written through its writer, then its line follows,
    // whatever the writer met. A node whose class is not the one its status
    // names cannot be written and is reported as one without a kind.
    const auto as = [&]<typename Node>(void (MIDISequence::*writer)(const std::shared_ptr<Node>&),
                                       const char* line = kDone) {
        const bool written = writeAs<Node>(event, [&](const std::shared_ptr<Node>& node) { (this->*writer)(node); });
        safeprint(written ? line : kUnassigned);
    };
    switch (event->statusMask()) {
        case STATUS_NOTEOFF:
            // Notes are written with their duration by the note-on case, so a separate note-off
            // node is only logged.
            safeprint("MIDISequence::Info: Note Off nicht unterstützt.");
            break;
        case STATUS_NOTEON:
            as(&MIDISequence::createNoteMessage, "MIDISequence::Info: Eine Note wurde hinzugefügt.");
            break;
        case STATUS_PPRESSURE:
            as(&MIDISequence::createPolyphonicPressureMessage,
               "MIDISequence::Info: Es wurde ein Polyphonic Aftertouch Event hinzugefügt.");
            break;
        case STATUS_CONTROLLER:
            as(&MIDISequence::createControllerMessage);
            break;
        case STATUS_PROGRAM:
            as(&MIDISequence::createProgramChangeMessage);
            break;
        case STATUS_CPRESSURE:
            as(&MIDISequence::createAfterTouchMessage);
            break;
        case STATUS_PITCHBEND:
            as(&MIDISequence::createPitchWheelMessage);
            break;
        case STATUS_SYSEX:
            as(&MIDISequence::createSysExMessage);
            break;
        case STATUS_TIMECODE:
            as(&MIDISequence::createSystemTimeCodeMessage);
            break;
        case STATUS_SONGPOSITION:
            as(&MIDISequence::createSystemSongPositionPointerMessage);
            break;
        case STATUS_SONGSELECT:
            as(&MIDISequence::createSystemSongSelectMessage);
            break;
        case STATUS_TUNEREQUEST:
            as(&MIDISequence::createSystemTuneRequestMessage);
            break;
        case STATUS_TIMINGCLOCK:
            as(&MIDISequence::createSystemTimingClockMessage);
            break;
        case STATUS_START:
            as(&MIDISequence::createSystemStartMessage);
            break;
        case STATUS_CONTINUE:
            as(&MIDISequence::createSystemContinueMessage);
            break;
        case STATUS_STOP:
            as(&MIDISequence::createSystemStopMessage);
            break;
        case STATUS_ACTIVESENSING:
            as(&MIDISequence::createSystemActiveSensingMessage);
            break;
        case STATUS_RESET:
            as(&MIDISequence::createSystemResetMessage);
            break;
        default:
            safeprint(kUnassigned);
    }
}

}  // namespace zov
