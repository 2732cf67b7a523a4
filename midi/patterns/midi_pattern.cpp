// A sequence of one track: one pattern written into it, and its files.
#include "midi/patterns/midi_pattern.h"

#include "midi/sequence/sequence_log.h"
#include "platform/line_sink.h"
#include "platform/musicsequence/music_sequence_file.h"

#include <algorithm>
#include <string>
#include <vector>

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
    // What a load read from the tempo track goes back there, not into the
    // pattern's track: a MIDI file's reader would file it there again, one
    // more copy with every save.
    const TreeWriting writing(*this);
    trackNodeToMusicTrack(tree->tracks().empty() ? nullptr : tree->tracks().front(), musicTrack_);
}

void MIDIPattern::saveToFile(const URL& url) {
    sequenceNodeToMusicSequence();
    MIDISequence::saveToFile(url);
}

void MIDIPattern::loadFromFile(const URL& url) {
    // Read with a track for each channel, the file's tracks of one channel
    // as one stream, its notes are paired as they will be when the one
    // track they are merged into is saved and read back.
    loadFile(url, kMusicSequenceLoadSMF_ChannelsToTracks);
    // The pattern works on the loaded sequence from now on: its first track,
    // or a new one when the file brought none.
    if (musicSequence()) {
        std::uint32_t count = 0;
        MusicTrack first;
        if (MusicSequenceGetTrackCount(musicSequence(), &count) == noErr && count > 0 &&
            MusicSequenceGetIndTrack(musicSequence(), 0, &first) == noErr) {
            musicTrack_ = first;
            mergeOtherTracks();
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

void MIDIPattern::mergeOtherTracks() {
    // A pattern is one track: the file's other tracks join the first, each
    // event at its time, and the first ends where the latest of them ends.
    double length = getTrackLength(musicTrack_);
    std::vector<MusicTrack> others;
    std::uint32_t count = 0;
    MusicSequenceGetTrackCount(musicSequence(), &count);
    for (std::uint32_t i = 1; i < count; ++i) {
        MusicTrack track;
        if (MusicSequenceGetIndTrack(musicSequence(), i, &track) == noErr) {
            others.push_back(track);
        }
    }
    for (const MusicTrack& track : others) {
        length = std::max(length, getTrackLength(track));
        if (MusicTrackMerge(track, 0.0, kMusicTimeStamp_EndOfTrack, musicTrack_, 0.0) != noErr) {
            printLine("Fehler: Die Spuren konnten nicht zusammengeführt werden.");
            continue;  // the track stays, and with it what it holds
        }
        MusicSequenceDisposeTrack(musicSequence(), track);
    }
    setTrackLength(musicTrack_, length);
}

void MIDIPattern::setChannel(std::uint8_t /*channel*/) {}

}  // namespace zov
