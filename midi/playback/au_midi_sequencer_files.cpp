// The sequencer's loading and saving: MIDI files and music sequences into
// the event list, and the loaded sequence out to a file.
#include "midi/playback/au_midi_sequencer.h"

#include "midi/playback/au_midi_sequencer_control_lock.h"
#include "midi/playback/song_tree_lock.h"

#include "common/log.h"
#include "midi/sequence/sequence_log.h"
#include "platform/foundation/file_manager.h"
#include "platform/musicsequence/status.h"

#include <new>
#include <string>
#include <utility>

namespace zov {

void AUMIDISequencer::loadMIDIFile(const URL& url, bool force) {
    // Files are read outside the state lock, so that render cycles go on
    // (stopped) while a large file loads; the lock is taken to stop before
    // and to swap the prepared list in after. A later load or reset in
    // between makes this one give way.
    const bool exists = platform::foundation::FileManager::defaultManager().fileExists(url.path());
    Preparation preparation;
    {
        ControlLock lock(*this);
        stop();
        tempoFactor_ = 1.0;
        currentFile_ = url;
        ++loadGeneration_;
        if (!exists) {
            debugprint("AUMIDISequencer::ERROR: The given MIDI file (" + url.path() + " does not exist.");
            currentFile_.reset();
            return;
        }
        debugprint("AUMIDISequencer: The following MIDI file will be loaded and parsed: " + url.path());
        if (force) {
            pending_ = {};
            rewind();
        }
        preparation = startPreparation();
    }
    LoadedData data = prepare(url, preparation);
    ControlLock lock(*this);
    if (preparation.generation != loadGeneration_) {
        return;  // the list goes with `data`, after the lock
    }
    if (force) {
        // Cycles may have run since the rewind: the next one releases what
        // they played of the list replaced here.
        seeking_ = true;
        install(std::move(data));
        return;
    }
    // The cycle swaps the list in at a loop restart, where it may neither
    // read files nor allocate: everything is made now, and room is kept for
    // the list it replaces.
    pending_ = std::move(data);
    retired_.reserve(retired_.size() + 1);
    isLoadPending_ = true;
}

void AUMIDISequencer::loadMIDIFileInternal() {
    ControlLock lock(*this);
    if (!currentFile_) {
        // The file was taken away while its load was pending.
        log(SequencerLine::Kind::noFileToLoad);
        isLoadPending_ = false;
        retire(std::exchange(pending_, {}));
        return;
    }
    install(std::exchange(pending_, {}));
}

AUMIDISequencer::Preparation AUMIDISequencer::startPreparation() {
    return {.generation = loadGeneration_,
            .samplerate = samplerate_,
            .cable = cable_,
            .isMultiChannel = isMultiChannel_};
}

AUMIDISequencer::LoadedData AUMIDISequencer::prepare(const URL& url, const Preparation& preparation) {
    const auto trees = lockSongTrees();
    try {
        auto sequence = MIDISequence::make<MIDISequence16>();
        sequence->loadFromFile(url);
        sequence->musicSequenceToSequenceNode();
        return build(std::move(sequence), preparation);
    } catch (const std::bad_alloc&) {
        // What the load took is given back by now.
    }
    return failedLoad(preparation, sequence_log::kFileNotLoaded);
}

AUMIDISequencer::LoadedData AUMIDISequencer::failedLoad(const Preparation& preparation, std::string_view text) {
    auto sequence = MIDISequence::make<MIDISequence16>();
    safeprint(sequence_log::failure(platform::musicsequence::kAudio_MemFullError, text));
    sequence->checkStatus(platform::musicsequence::kAudio_MemFullError);
    sequence->musicSequenceToSequenceNode();
    return build(std::move(sequence), preparation);
}

AUMIDISequencer::LoadedData AUMIDISequencer::build(std::shared_ptr<MIDISequence16> sequence,
                                                   const Preparation& preparation) {
    EventList events = sequence->nodesToAUMIDIEvent(
        preparation.samplerate, preparation.cable,
        preparation.isMultiChannel ? MIDISequence::NoteKeys::perChannel : MIDISequence::NoteKeys::acrossChannels);
    return {std::move(sequence), std::move(events)};
}

void AUMIDISequencer::install(LoadedData data) {
    currentEventIndex_ = 0;
    sequencerPosition_ = 0;
    placeFileAt(0);
    std::swap(sequence_, data.sequence);
    fileEvents_.swap(data.events);
    listChanged();
    // The replaced list may still be referred to by held notes, which the
    // next cycle releases: it goes when a control operation finds none.
    retire(std::move(data));
    if (!isMultiChannel_) {
        setChannel(currentChannel_);
    }
    isLoadPending_ = false;
    notifyLoaded();
}

void AUMIDISequencer::notifyLoaded() {
    if (const auto delegate = delegate_.lock()) {
        delegate->onSequenceLoaded();
    }
}

void AUMIDISequencer::loadSequence(platform::musicsequence::MusicSequence musicSequence) {
    // Built outside the state lock like a file's list (see loadMIDIFile()).
    Preparation preparation;
    {
        ControlLock lock(*this);
        ++loadGeneration_;
        preparation = startPreparation();
    }
    LoadedData data;
    {
        const auto trees = lockSongTrees();
        try {
            auto sequence = MIDISequence::make<MIDISequence16>();
            sequence->setMusicSequence(std::move(musicSequence));
            sequence->diagnostics();
            sequence->musicSequenceToSequenceNode();
            data = build(std::move(sequence), preparation);
        } catch (const std::bad_alloc&) {
            data = failedLoad(preparation, sequence_log::kSequenceNotRead);
        }
    }
    ControlLock lock(*this);
    if (preparation.generation != loadGeneration_) {
        return;
    }
    pending_ = {};
    install(std::move(data));
}

AUMIDISequencer::EventList AUMIDISequencer::getTempoEvents() {
    ControlLock lock(*this);
    const auto track = sequence_->getTempoTrack();
    if (!track) {
        return {};
    }
    return sequence_->getTempoEvents(track, samplerate_);
}

std::uint8_t AUMIDISequencer::getPatchForChannel(std::uint8_t channel) {
    ControlLock lock(*this);
    return sequence_->getPatchForChannel(channel);
}

void AUMIDISequencer::loadArranger() {
    ControlLock lock(*this);
    arranger_->loadTrack(0, URL::fileURL(""));
    arranger_->loadTrack(1, URL::fileURL(""));
}

void AUMIDISequencer::saveMIDIFile(const URL& url) {
    // Written outside the state lock: render cycles go on meanwhile. A load
    // that replaces the sequence in between leaves this one to the save.
    std::shared_ptr<MIDISequence16> sequence;
    {
        ControlLock lock(*this);
        sequence = sequence_;
    }
    const auto trees = lockSongTrees();
    sequence->saveToFile(url);
}

void AUMIDISequencer::saveMIDIFile2(const URL& /*url*/) {}

void AUMIDISequencer::dumpout() {
    ControlLock lock(*this);
    debugprint("AUMIDISequencer: The following MIDI data is loaded and scheduled for playing: ");
    for (const auto& entry : fileEvents_) {
        const AUMIDIEvent& event = entry->event();
        debugprint(" - " + std::to_string(event.eventSampleTime) + " : (" + std::to_string(event.data[0]) + ", " +
                   std::to_string(event.data[1]) + ", " + std::to_string(event.data[2]) + ")");
    }
}

}  // namespace zov
