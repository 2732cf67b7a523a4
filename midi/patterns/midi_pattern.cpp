// A sequence of one track: one pattern written into it, and its files.
#include "midi/patterns/midi_pattern.h"

#include "midi/sequence/sequence_log.h"
#include "platform/line_sink.h"
#include "platform/musicsequence/music_sequence_file.h"

#include <string>

namespace zov {

using platform::printLine;
using namespace platform::musicsequence;

void MIDIPattern::initialise() {
    MIDISequence::initialise();
    setMaxTracks(trackCount);
    create(trackCount);
    setLoadFlag(kMusicSequenceLoadSMF_PreserveTracks);
}

void MIDIPattern::create(std::uint16_t /*numberOfTracks*/) {
    MusicSequence sequence;
    const OSStatus made = NewMusicSequence(&sequence);
    if (made != noErr) {
        printLine(sequence_log::numbered(51, " Fehler: ", made, "Es konnte keine Sequenz erzeugt werden."));
        return;
    }
    musicSequence_ = sequence;
    // The track of the sequence just made, or none: never one of another.
    musicTrack_ = nullptr;
    const OSStatus added = MusicSequenceNewTrack(musicSequence_, &musicTrack_);
    if (added != noErr) {
        musicTrack_ = nullptr;
        printLine("Fehler: Die interne Spur konnte nicht erzeugt werden. : " + std::to_string(added));
    }
}

double MIDIPattern::getLength() {
    double length = 0.0;
    std::uint32_t size = sizeof length;
    const OSStatus status = MusicTrackGetProperty(musicTrack_, kSequenceTrackProperty_TrackLength, &length, &size);
    if (status != noErr) {
        printLine(sequence_log::numbered(83, " Fehler: ", status, "Die Länge der Spur konnte nicht ermittelt werden."));
        return 0.0;
    }
    return length;
}

MIDISequence::MusicTrack MIDIPattern::getTrack(std::int64_t /*trackIndex*/) {
    return musicTrack_;
}

bool MIDIPattern::canWrite() {
    if (!musicSequence()) {
        printLine("Fehler: Die Ziel Sequenz ist undefiniert.");
        return false;
    }
    if (!musicTrack_) {
        printLine("Fehler: Die Ziel Spur ist undefiniert.");
        return false;
    }
    return true;
}

void MIDIPattern::writePattern(const std::shared_ptr<PatternNode>& pattern) {
    for (const auto& event : pattern->eventChildren()) {
        eventsToMusicTrack(event, musicTrack_, 0.0);
    }
    const double length = static_cast<double>(pattern->beats()) * static_cast<double>(pattern->bars());
    setTrackLength(musicTrack_, length);
    if (pattern->loop()) {
        setLoopInfo(musicTrack_, 0.0, length + 1.0);
    }
    if (pattern->mute()) {
        setMuteStatus(musicTrack_, true);
    }
    if (pattern->solo()) {
        setSoloStatus(musicTrack_, true);
    }
    if (pattern->offset() >= 0.0) {
        setOfssetTime(musicTrack_, pattern->offset());
    }
}

void MIDIPattern::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode,
                                          const MusicTrack& /*musicTrack*/) {
    if (!canWrite()) {
        return;
    }
    if (!patternNode) {
        printLine("Fehler: Das Quell Pattern ist undefiniert.");
        return;
    }
    clear(musicTrack_);
    writePattern(patternNode);
}

void MIDIPattern::trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, const MusicTrack& /*musicTrack*/) {
    if (!canWrite()) {
        return;
    }
    if (!trackNode) {
        printLine("Fehler: Die Quell Spur ist undefiniert.");
        return;
    }
    // Emptied once: the track holds the node's own events and those of every
    // one of its patterns.
    clear(musicTrack_);
    for (const auto& event : trackNode->eventChildren()) {
        eventsToMusicTrack(event, musicTrack_, 0.0);
    }
    for (const auto& pattern : trackNode->patternChildren()) {
        writePattern(pattern);
    }
}

void MIDIPattern::trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode) {
    trackNodeToMusicTrack(trackNode, musicTrack_);
}

void MIDIPattern::patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode) {
    clear();
    patternNodeToMusicTrack(patternNode, getTrack(0));
}

void MIDIPattern::sequenceNodeToMusicSequence() {
    const auto tree = sequenceNode();
    if (!tree) {
        printLine("Fehler: Die Quell Sequenz ist undefiniert.");
        return;
    }
    clear();
    trackNodeToMusicTrack(tree->tracks().empty() ? nullptr : tree->tracks().front(), musicTrack_);
}

void MIDIPattern::saveToFile(const URL& url) {
    sequenceNodeToMusicSequence();
    MIDISequence::saveToFile(url);
}

void MIDIPattern::loadFromFile(const URL& url) {
    MIDISequence::loadFromFile(url);
    // The pattern works on the loaded sequence from now on: its first track,
    // or a new one when the file brought none.
    if (musicSequence()) {
        std::uint32_t count = 0;
        MusicTrack first;
        if (MusicSequenceGetTrackCount(musicSequence(), &count) == noErr && count > 0 &&
            MusicSequenceGetIndTrack(musicSequence(), 0, &first) == noErr) {
            musicTrack_ = first;
        } else if (MusicSequenceNewTrack(musicSequence(), &first) == noErr) {
            musicTrack_ = first;
        } else {
            musicTrack_ = nullptr;
            printLine("Fehler: Die interne Spur konnte nicht erzeugt werden.");
        }
    }
    if (!sequenceNode()) {
        setSequenceNode(SequenceNode::create());
    }
    musicSequenceToSequenceNode();
}

void MIDIPattern::setChannel(std::uint8_t /*channel*/) {}

}  // namespace zov
