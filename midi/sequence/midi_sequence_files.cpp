// MIDI files, status texts and the platform's description of the sequence.
#include "common/log.h"
#include "midi/sequence/midi_sequence.h"
#include "midi/sequence/sequence_log.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/musicsequence/music_sequence_file.h"

#include <string>

namespace zov {

using namespace platform::musicsequence;

namespace {

// Saves the music sequence as a MIDI file, loads one in its place and prints what went wrong as
// German text. Both file operations share musicSequence_ and pass a failed platform status to
// checkStatus, which adds the fixed sentence chosen by this switch. Loading fills only the
// platform's sequence; the node tree is read from it separately by musicSequenceToSequenceNode.
const char* meaning(OSStatus status) {
    switch (status) {
        case kAudioToolboxErr_InvalidSequenceType:
            return "Ungültiger Sequenztyp.";
        case kAudioToolboxErr_TrackIndexError:
            return "Falscher Spur Index.";
        case kAudioToolboxErr_TrackNotFound:
            return "Spur wurde nicht gefunden.";
        case kAudioToolboxErr_EndOfTrack:
            return "Ende der Spur.";
        case kAudioToolboxErr_StartOfTrack:
            return "Anfang der Spur.";
        case kAudioToolboxErr_IllegalTrackDestination:
            return "Ungültiges Spurenziel.";
        case kAudioToolboxErr_NoSequence:
            return "Keine Sequenz.";
        case kAudioToolboxErr_InvalidEventType:
            return "Ungültiger Event Typ.";
        case kAudioToolboxErr_InvalidPlayerState:
            return "Ungültiger Player Status.";
        case kAudioToolboxErr_CannotDoInCurrentContext:
            return "Aktion im momentanen Kontext nicht möglich.";
        default:
            return "Etwas ist fehlgeschlagen.";
    }
}

}  // namespace

// Prints three lines without testing the status, so callers compare with noErr first. A code the
// switch does not list, such as the kAudio_MemFullError of the import, ends with the general last
// sentence.
void MIDISequence::checkStatus(OSStatus status) {
    safeprint("Fehler: " + std::to_string(status));
    safeprint(platform::audiounit::OSStatusError(status).localizedDescription());
    safeprint(meaning(status));
}

void MIDISequence::saveToFile(const URL& url) {
    if (!musicSequence_) {
        safeprint("MIDISequence::Fehler: MusicSequence konnte nicht initialisiert werden.");
        return;
    }
    // The erase flag lets an existing file at the url be replaced.
    const OSStatus status =
        MusicSequenceFileCreate(musicSequence_, url, kMusicSequenceFile_MIDIType, kMusicSequenceFileFlags_EraseFile, 0);
    if (status != noErr) {
        safeprint("MIDISequence::Fehler: Die MIDI Datei konnte nicht gespeichert werden. : " + std::to_string(status));
        checkStatus(status);
    }
}

void MIDISequence::loadFromFile(const URL& url) {
    loadFile(url, loadFlag_);
}

void MIDISequence::loadFile(const URL& url, MusicSequenceLoadFlags flags) {
    const OSStatus made = NewMusicSequence(&musicSequence_);
    if (made != noErr) {
        safeprint(sequence_log::failure(made, ". \nEs konnte keine Sequenz erzeugt werden."));
        return;
    }
    // Reached only with a freshly made sequence, so the file's tracks are not added to those of an
    // earlier one.
    const OSStatus status = MusicSequenceFileLoad(musicSequence_, url, kMusicSequenceFile_MIDIType, flags);
    if (status != noErr) {
        safeprint(sequence_log::failure(status, sequence_log::kFileNotLoaded));
        checkStatus(status);
        // The fallback to 16 empty tracks belongs to a failed read; when no sequence could be
        // made, the method has already returned.
        create(16);
    }
}

void MIDISequence::diagnostics() {
    if (!musicSequence_) {
        safeprint(std::string(sequence_log::kNoSequence));
        return;
    }
    // CAShow writes to standard output itself instead of going through safeprint.
    CAShow(musicSequence_);
}

}  // namespace zov
