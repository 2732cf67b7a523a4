#include "midi/sequence/midi_sequence.h"

#include "common/log.h"
#include "midi/sequence/sequence_log.h"

#include <string>

namespace zov {

using namespace platform::musicsequence;

void MIDISequence::initialise() {
    create(1);
}

void MIDISequence::create(std::uint16_t numberOfTracks) {
    // A node tree always holds a track node, so a sequence of no tracks
    // would leave the tree and the music sequence out of step for good.
    if (numberOfTracks == 0) {
        safeprint("MIDISequence::Fehler: Eine Sequenz braucht mindestens eine Spur; es wurde nichts geändert.");
        return;
    }
    const OSStatus status = NewMusicSequence(&musicSequence_);
    if (status != noErr) {
        safeprint(sequence_log::failure(status, ". \nEs konnte keine Sequenz erzeugt werden."));
        return;
    }
    for (std::uint16_t i = 0; i < numberOfTracks; ++i) {
        MusicTrack track;
        const OSStatus added = MusicSequenceNewTrack(musicSequence_, &track);
        if (added != noErr) {
            safeprint("MIDISequence::Fehler: Die Spuren für die Aufnahme konnten nicht erzeugt werden. : " +
                      std::to_string(added));
            checkStatus(added);
            return;
        }
    }
    sequenceNode_ = SequenceNode::create(numberOfTracks);
}

std::uint8_t MIDISequence::getChannelAssignment(std::uint8_t channel) {
    return channel < channelAssignments_.size() ? channelAssignments_[channel]->channel : 0;
}

std::uint8_t MIDISequence::getPatchForChannel(std::uint8_t channel) {
    return channel < patches_.size() ? patches_[channel] : 0;
}

void MIDISequence::diagnose(std::string_view /*text*/) const {}

}  // namespace zov
