/*
 * Plays MIDI files through an AVAudioSequencer and routes their tracks to audio units. connect()
 * with an engine creates the sequencer that loading and transport depend on; a unit connected
 * before loading gets the tracks as soon as the file is in. Both loaders clear the old state with
 * beginLoad() and end in finishLoad() on success, but loadMIDIFileAndParse() first reads the file
 * into a MIDISequence, which supplies the channel of each track and the program changes, and then
 * plays the data made from it. Lengths are gathered while tracks are routed, and pause() stores
 * the beat from which play() continues.
 */
#include "midi/playback/midi_sequencer.h"

#include "midi/playback/song_tree_lock.h"

#include "common/log.h"
#include "common/text_extensions.h"
#include "platform/audioengine/av_music_track.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/foundation/bundle.h"
#include "platform/line_sink.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/status.h"

#include <algorithm>
#include <string>
#include <utility>

namespace zov {

namespace ae = platform::audioengine;
namespace ms = platform::musicsequence;

namespace {

// Past the end of the longest track, playing goes on this long before the
// file counts as ended, so the last notes can ring out.
constexpr double kTailSeconds = 4.0;

// Every track of the file, one per MIDI channel in the file.
constexpr auto kLoadOptions = ae::AVMusicSequenceLoadSMF_ChannelsToTracks;

}  // namespace

// Only the location of the default file is looked up; nothing is loaded, and there is no sequencer
// until an engine is connected.
MIDISequencer::MIDISequencer() : defaultMIDIFile_(platform::foundation::Bundle::main().url("test1", "mid")) {}

MIDISequencer::~MIDISequencer() {
    // The parse sequence may outlive the player in other hands.
    if (sequences_) {
        sequences_->setDelegate(nullptr);
    }
}

// Callers test this first and return a neutral value such as false or 0.0 when it fails. Where it
// is joined with a call on sequencer_, it must stay on the left so that the null pointer is never
// used.
bool MIDISequencer::hasSequencer(const char* operation) const {
    if (!sequencer_) {
        debugprint(std::string("MIDISequencer::") + operation +
                   "() : ERROR: There is no sequencer: connect an engine first.");
        return false;
    }
    return true;
}

void MIDISequencer::connect(std::shared_ptr<AVAudioEngine> engine) {
    engine_ = std::move(engine);
    // The sequencer is built once, with the first engine given. A later engine is stored but does
    // not rebuild it, and a null one leaves it in place.
    if (engine_ && !sequencer_) {
        sequencer_ = std::make_unique<AVAudioSequencer>(engine_);
    }
}

// Storing the unit routes nothing by itself; it takes effect at the next load or the next
// setTrackPorts() without arguments.
void MIDISequencer::connect(std::shared_ptr<AVAudioUnit> unit) { unit_ = std::move(unit); }

void MIDISequencer::beginLoad() {
    // Runs ahead of any parse, because the parse adds its program changes to these lists. It
    // happens even without a sequencer, so a load that cannot proceed still forgets the previous
    // file's patches.
    resetPatches();
    if (sequencer_) {
        stop();
        // The file loaded before goes with its lengths: a load that fails
        // leaves nothing to play, as an empty sequence.
        sequencer_->clear();
    }
    // measure() only ever raises the lengths, so without this a short file would keep the length
    // of a longer one loaded before it.
    lengthInSeconds_ = 0.0;
    lengthInBeats_ = 0.0;
}

// Reached only after a successful load, so currentMIDIFile_ keeps naming the last file that
// loaded. With no unit connected the tracks are neither routed nor measured, and getLength()
// answers 1.0 until setTrackPorts() is called with units.
void MIDISequencer::finishLoad(const URL& url) {
    currentMIDIFile_ = url;
    if (unit_) {
        setTrackPorts();
        sequencer_->prepareToPlay();
    }
}

// The file goes directly to the sequencer without a parse, so the patch lists stay at their reset
// value of 0.
void MIDISequencer::loadMIDIFile(const URL& url) {
    beginLoad();
    if (!sequencer_) {
        return;
    }
    platform::Error error;
    if (!sequencer_->loadFromURL(url, kLoadOptions, &error)) {
        debugprint("MIDISequencer::loadMIDIFile() : ERROR: The MIDI file could not be loaded: " +
                   error.localizedDescription);
        return;
    }
    debugprint("MIDISequencer::loadMIDIFile() : The following file was loaded into the sequencer: " +
               url.absoluteString());
    finishLoad(url);
}

void MIDISequencer::loadMIDIFileAndParse(const URL& url) {
    beginLoad();
    if (!sequencer_) {
        debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: sequencer is nil");
        return;
    }
    if (sequences_) {
        // The old sequence may still be held elsewhere; detached, it can no longer report its
        // events into the lists of the new file.
        sequences_->setDelegate(nullptr);
    }
    {
        // Held while the sequence is replaced and its tree is built, so code taking the same lock
        // meets the old tree or the finished new one. The block releases it before the sequencer
        // loads.
        const auto trees = lockSongTrees();
        sequences_ = MIDISequence::make<MIDISequence16>();
        // Not owning: the player owns the sequence.
        sequences_->setDelegate(std::shared_ptr<SequenceFoundDelegate>(std::shared_ptr<void>(), this));
        // A file that cannot be read leaves an empty sequence, which loads as such.
        sequences_->loadFromFile(url);
        sequences_->musicSequenceToSequenceNode();
    }
    musicSequence_ = sequences_->getMusicSequence();

    // The sequencer is given the parsed sequence as file data instead of the URL, so it plays what
    // the parse produced. If this or the load below fails, the sequencer stays empty as
    // beginLoad() left it, while sequences_ already holds the new file.
    const auto data = sequenceData(musicSequence_);
    if (!data) {
        debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: Could not receive data from music sequence.");
        return;
    }
    platform::Error error;
    if (!sequencer_->loadFromData(*data, kLoadOptions, &error)) {
        debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: The external sequencer could not load Data. Status: " +
                   error.localizedDescription);
        return;
    }
    debugprint("MIDISequencer::loadMIDIFileAndParse() : The external sequencer was loaded with data.");
    finishLoad(url);
}

// Writes the sequence as a standard MIDI file into memory. 480 is the resolution in ticks per
// quarter note, so an eighth note takes 240 ticks.
std::optional<std::vector<std::uint8_t>> MIDISequencer::sequenceData(const ms::MusicSequence& sequence) {
    std::vector<std::uint8_t> data;
    const ms::OSStatus status = ms::MusicSequenceFileCreateData(sequence, ms::kMusicSequenceFile_MIDIType,
                                                                ms::kMusicSequenceFileFlags_EraseFile, 480, &data);
    if (status != ms::noErr) {
        debugprint("MIDISequencer::sequenceData() : Error: Could not convert music sequence to data. Status: " +
                   std::to_string(status));
        return std::nullopt;
    }
    return data;
}

// Keeps the longest values seen since beginLoad(): tracks of 30, 45 and 40 seconds leave 45.
// Measuring a track again when it is rerouted changes nothing.
void MIDISequencer::measure(const ae::AVMusicTrack& track) {
    lengthInSeconds_ = std::max(lengthInSeconds_, track.lengthInSeconds());
    lengthInBeats_ = std::max(lengthInBeats_, track.lengthInBeats());
    debugprint("lengthInSeconds: " + describe(lengthInSeconds_) + ", lengthInBeats: " + describe(lengthInBeats_));
}

// Sends the whole file, tempo track included, to the one connected unit. The sequencer must exist;
// finishLoad() calls this after a load through it has succeeded.
void MIDISequencer::setTrackPorts() {
    if (!unit_) {
        debugprint("MIDISequencer::setTrackPorts() : ERROR: The synthesizer is nil.");
        return;
    }
    sequencer_->tempoTrack()->setDestinationAudioUnit(unit_);
    for (const auto& track : sequencer_->tracks()) {
        measure(*track);
        track->setDestinationAudioUnit(unit_);
    }
}

// Units are indexed by MIDI channel, not by track, so a track on channel 9 needs at least ten
// units. The channels come from the parse, which makes loadMIDIFileAndParse() a precondition.
void MIDISequencer::setTrackPorts(const std::vector<std::shared_ptr<AVAudioUnit>>& units) {
    if (!hasSequencer("setTrackPorts")) {
        return;
    }
    if (units.empty()) {
        debugprint("MIDISequencer::setTrackPorts() : ERROR: There is no unit to route the tracks to.");
        return;
    }
    if (!sequences_) {
        debugprint("MIDISequencer::setTrackPorts() : ERROR: No MIDI file was parsed, so no track has a channel.");
        return;
    }
    sequencer_->tempoTrack()->setDestinationAudioUnit(units.front());
    const auto& tracks = sequencer_->tracks();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        measure(*tracks[i]);
        const std::uint8_t channel = sequences_->getChannelAssignment(static_cast<std::uint8_t>(i));
        // The first channel without a unit ends the routing: tracks before it have their new
        // units, while this one and those after it keep their former destination.
        if (channel >= units.size()) {
            debugprint("MIDISequencer::setTrackPorts() : ERROR: The unit count is smaller than the channel number.");
            return;
        }
        tracks[i]->setDestinationAudioUnit(units[channel]);
    }
}

bool MIDISequencer::isPlaying() { return hasSequencer("isPlaying") && sequencer_->isPlaying(); }

// Callers must have checked the sequencer. The position is set after stop(), since stop() rewinds
// to beat 0 and would undo it. An empty result means that playing has begun.
std::optional<platform::Error> MIDISequencer::restartAt(double beats) {
    if (sequencer_->isPlaying()) {
        stop();
    }
    sequencer_->setCurrentPositionInBeats(beats);
    platform::Error error;
    if (!sequencer_->startAndReturnError(&error)) {
        return error;
    }
    return std::nullopt;
}

bool MIDISequencer::start() {
    if (!hasSequencer("start")) {
        return false;
    }
    if (const auto error = restartAt(0.0)) {
        platform::printLine("Error: The sequencer could not be started: " + error->localizedDescription);
        return false;
    }
    platform::printLine("The sequencer is playing.");
    return true;
}

bool MIDISequencer::pause() {
    if (!hasSequencer("pause")) {
        return false;
    }
    if (sequencer_->isPlaying()) {
        sequencer_->stop();  // not stop(), which would rewind
    }
    // Read back from the sequencer after it has halted. start() and stop() leave the stored beat
    // alone, so play() goes to the last paused beat even after them.
    currentPosition_ = sequencer_->currentPositionInBeats();
    platform::printLine("The sequencer was paused.");
    return true;
}

bool MIDISequencer::play() {
    if (!hasSequencer("play")) {
        return false;
    }
    if (const auto error = restartAt(currentPosition_)) {
        // restartAt() had already moved to the resume beat, so a failed start is rewound here;
        // start() needs no such step because it asks for beat 0.
        sequencer_->setCurrentPositionInBeats(0.0);
        platform::printLine("Error: The sequencer could not be started. Status: " + error->localizedDescription);
        return false;
    }
    platform::printLine("The sequencer is playing / continuing.");
    return true;
}

bool MIDISequencer::stop() {
    // False also means that nothing was playing, and then the position is not rewound: a paused
    // sequencer stays where it is.
    if (!hasSequencer("stop") || !sequencer_->isPlaying()) {
        return false;
    }
    sequencer_->stop();
    sequencer_->setCurrentPositionInBeats(0.0);
    platform::printLine("The sequencer was stopped.");
    return true;
}

double MIDISequencer::getPosition() {
    if (!hasSequencer("getPosition")) {
        return 0.0;
    }
    // The end of the file is noticed here, so a caller has to poll this for playing to finish. A
    // length of 45 s ends once the position passes 49 s; an unmeasured file counts as 1 s and ends
    // after 5.
    if (getLength() + kTailSeconds < sequencer_->currentPositionInSeconds()) {
        if (sequencer_->isPlaying()) {
            stop();
        }
        // stop() rewinds only what was playing; this also covers a sequencer halted beyond the
        // end.
        sequencer_->setCurrentPositionInBeats(0.0);
        platform::printLine("The sequencer has been finished.");
    }
    return sequencer_->currentPositionInBeats();
}

// An empty or unmeasured file reports 1.0 here and in getBeats(), so a caller dividing a position
// by the length does not divide by zero.
double MIDISequencer::getLength() { return lengthInSeconds_ > 0.0 ? lengthInSeconds_ : 1.0; }

double MIDISequencer::getBeats() { return lengthInBeats_ > 0.0 ? lengthInBeats_ : 1.0; }

double MIDISequencer::getTime() { return hasSequencer("getTime") ? sequencer_->currentPositionInSeconds() : 0.0; }

platform::plist::Dictionary MIDISequencer::getInfo() {
    return hasSequencer("getInfo") ? sequencer_->userInfo() : platform::plist::Dictionary{};
}

void MIDISequencer::setTempo(float factor) {
    if (hasSequencer("setTempo")) {
        // The value is a playback rate, not beats per minute: 1.0 plays the file's own tempo and
        // 2.0 twice as fast.
        sequencer_->setRate(factor);
    }
}

void MIDISequencer::setPosition(float value) {
    if (hasSequencer("setPosition")) {
        sequencer_->setCurrentPositionInBeats(static_cast<double>(value));
    }
}

std::vector<std::uint8_t> MIDISequencer::getMelodicPatches() { return melodicPatches_; }

std::vector<std::uint8_t> MIDISequencer::getRhythmicPatches() { return rhythmicPatches_; }

// The range is tested on the signed value before indexing. A channel outside it gives 0, the same
// answer as a channel without a program change.
std::uint8_t MIDISequencer::getPatch(std::int64_t channel) {
    return channel >= 0 && channel < static_cast<std::int64_t>(patches_.size()) ? patches_[channel] : 0;
}

// Both lists start with program 0, so neither is empty even when a file has no program change.
void MIDISequencer::resetPatches() {
    melodicPatches_ = {0};
    rhythmicPatches_ = {0};
    patches_.fill(0);
}

void MIDISequencer::foundProgramChangeEvent(const std::shared_ptr<MidiProgramChangeEvent>& event) {
    if (!event) {
        return;
    }
    const std::uint8_t program = event->value();
    // The last program change of a channel wins here, while the list below collects each program
    // once in order of appearance: after 24, 0, 24, 40 it holds 0, 24, 40.
    if (event->channel() < patches_.size()) {
        patches_[event->channel()] = program;
    }
    if (std::find(melodicPatches_.begin(), melodicPatches_.end(), program) == melodicPatches_.end()) {
        melodicPatches_.push_back(program);
    }
}

// Prints the number, its description and its constant's name, for any status it is given, success
// included, so it should be called only after a failure. A code not listed prints as unknown.
void MIDISequencer::checkStatus(ms::OSStatus status) {
    platform::printLine("Error: " + std::to_string(status));
    platform::printLine(platform::audiounit::OSStatusError(status).localizedDescription());
    const char* name = "unknown error";
    switch (status) {
    case ms::kAudioToolboxErr_InvalidSequenceType: name = "kAudioToolboxErr_InvalidSequenceType"; break;
    case ms::kAudioToolboxErr_TrackIndexError: name = "kAudioToolboxErr_TrackIndexError"; break;
    case ms::kAudioToolboxErr_TrackNotFound: name = "kAudioToolboxErr_TrackNotFound"; break;
    case ms::kAudioToolboxErr_EndOfTrack: name = "kAudioToolboxErr_EndOfTrack"; break;
    case ms::kAudioToolboxErr_StartOfTrack: name = "kAudioToolboxErr_StartOfTrack"; break;
    case ms::kAudioToolboxErr_IllegalTrackDestination: name = "kAudioToolboxErr_IllegalTrackDestination"; break;
    case ms::kAudioToolboxErr_NoSequence: name = "kAudioToolboxErr_NoSequence"; break;
    case ms::kAudioToolboxErr_InvalidEventType: name = "kAudioToolboxErr_InvalidEventType"; break;
    case ms::kAudioToolboxErr_InvalidPlayerState: name = "kAudioToolboxErr_InvalidPlayerState"; break;
    case ms::kAudioToolboxErr_CannotDoInCurrentContext: name = "kAudioToolboxErr_CannotDoInCurrentContext"; break;
    default: break;
    }
    platform::printLine(name);
}

}  // namespace zov
