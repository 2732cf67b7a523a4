/*
 * Sets up and resets the sequencer's state and gives control threads access to it under the state
 * lock. The constructor reserves its buffers up front, because the render cycle works in them and
 * may not allocate. Compound values are locked and returned as copies or shared pointers, while
 * the numbers a view polls are read without the lock. After the event list changes, listChanged()
 * must refresh the durations, and placeFileAt() moves the position together with its carried-over
 * timing. Replaced lists pass through retire(), to be freed once the lock is released.
 */
#include "midi/playback/au_midi_sequencer.h"

#include "midi/playback/au_midi_sequencer_control_lock.h"
#include "midi/playback/song_tree_lock.h"

#include "common/log.h"
#include "common/text_extensions.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zov {

namespace {

// On the main queue, where the mailbox delivers: printed at once.
void print(const SequencerLine& line) {
    for (const std::string& text : line.lines()) {
        platform::printLine(text);
    }
}

}  // namespace

AUMIDISequencer::AUMIDISequencer()
    : sequence_([] {
          // Making a song tree draws on process-wide counters, so the tree lock is held until the
          // new sequence has been returned.
          const auto trees = lockSongTrees();
          return MIDISequence::make<MIDISequence16>();
      }()),
      arranger_(std::make_shared<MIDIPhraseArranger>()),
      lines_(std::make_unique<SequencerMailbox>(
          256, [](const SequencerLine& line) { print(line); },
          [](std::uint64_t dropped) {
              print(SequencerLine{.kind = SequencerLine::Kind::linesDropped, .a = static_cast<std::int64_t>(dropped)});
          })) {
    channelFilter_.reserve(16);
    fileEvents_.reserve(4 * MAXEVENTS);
    realtimeEvents_.reserve(kRealtimeEventCapacity);
    runningNotes().reserve(kRunningNoteCapacity);
    specialPool_.reserve(kSpecialEventCapacity);
    // Each slot gets a buffer of MAXBYTES now, so the cycle can refill it in place later.
    for (std::size_t i = 0; i < kSpecialEventCapacity; ++i) {
        specialPool_.push_back(std::make_shared<AUMIDIEventEx>(
            platform::audiounit::AURenderEventMIDI, std::vector<std::uint8_t>(AUMIDIEventEx::MAXBYTES), 0, 0));
    }
    retired_.reserve(2);
    heldScratch_.reserve(kRunningNoteCapacity);
}

AUMIDISequencer::~AUMIDISequencer() {
    // Lines still waiting are printed now: the mailbox goes with the sequencer.
    lines_->deliverPending();
}

void AUMIDISequencer::reset() {
    ControlLock lock(*this);
    AUMIDIMonitor::reset();
    isMultiChannel_ = true;
    isLooping_ = false;
    currentFile_.reset();
    currentChannel_ = 0;
    loopCount_ = 0;
    tempoFactor_ = 1.0;
    stopped_ = true;
    currentEventIndex_ = 0;
    // The monitor let go of the held notes: nothing else refers to the events.
    fileEvents_.clear();
    // Must follow the clear: it reads the list, and would otherwise keep the old durations visible
    // to the lock-free getters.
    listChanged();
    realtimeEvents_.clear();
    sequencerPosition_ = 0;
    placeFileAt(0);
    sequencerStartTime_ = 0;
    isLoadPending_ = false;
    pending_ = {};
    ++loadGeneration_;  // a load under way gives way
    unmuteAll();
}

void AUMIDISequencer::listChanged() noexcept {
    // The last event's time stands for the whole duration, so the list must be in time order. At
    // 48000 Hz a beat is 24000 samples, so a list ending on beat 8 lasts 192000.
    durationInSamples_ = fileEvents_.empty() ? 0 : fileEvents_.back()->event().eventSampleTime;
    durationInBeats_ = fileEvents_.empty() ? 0.0 : fileEvents_.back()->beats;
}

void AUMIDISequencer::placeFileAt(std::int64_t position) noexcept {
    sequencerPositionV_ = position;
    positionFraction_ = 0.0;
    lag_ = 0;
    // Frames missed before the move belong to the old position; left in place, the next cycle
    // would play them from the new one.
    missedFrames_.store(0, std::memory_order_relaxed);
}

void AUMIDISequencer::sync(const std::function<void()>& block) const {
    ControlLock lock(*this);
    block();
}

// The caller must hold the state lock, since inCycle_ is a plain bool guarded by it. Within a
// cycle the line is only posted, because formatting and printing it there would allocate and could
// block the render thread.
void AUMIDISequencer::log(const SequencerLine& line) {
    if (inCycle_) {
        lines_->post(line);
        return;
    }
    for (std::string& text : line.lines()) {
        debugprint(std::move(text));
    }
}

void AUMIDISequencer::retire(LoadedData data) {
    // Data with neither a sequence nor events has nothing to release, so it takes up no room in
    // retired_.
    if (data.sequence || !data.events.empty()) {
        retired_.push_back(std::move(data));
    }
}

// ---- Fields ----

std::weak_ptr<AUMIDISequencerDelegate> AUMIDISequencer::delegate() const {
    ControlLock lock(*this);
    return delegate_;
}

void AUMIDISequencer::setDelegate(std::weak_ptr<AUMIDISequencerDelegate> delegate) {
    ControlLock lock(*this);
    delegate_ = std::move(delegate);
}

bool AUMIDISequencer::isMultiChannel() const {
    ControlLock lock(*this);
    return isMultiChannel_;
}

void AUMIDISequencer::setIsMultiChannel(bool on) {
    ControlLock lock(*this);
    isMultiChannel_ = on;
}

bool AUMIDISequencer::isLooping() const {
    ControlLock lock(*this);
    return isLooping_;
}

void AUMIDISequencer::setIsLooping(bool on) {
    ControlLock lock(*this);
    isLooping_ = on;
}

std::uint8_t AUMIDISequencer::currentChannel() const {
    ControlLock lock(*this);
    return currentChannel_;
}

void AUMIDISequencer::setCurrentChannel(std::uint8_t channel) {
    ControlLock lock(*this);
    currentChannel_ = channel;
}

std::shared_ptr<MIDISequence16> AUMIDISequencer::sequence() const {
    ControlLock lock(*this);
    return sequence_;
}

std::shared_ptr<MIDIPhraseArranger> AUMIDISequencer::arranger() const {
    ControlLock lock(*this);
    return arranger_;
}

AUMIDISequencer::EventList AUMIDISequencer::specialEvents() const {
    ControlLock lock(*this);
    EventList copies;
    const std::uint64_t kept = std::min<std::uint64_t>(specialCount_, kSpecialEventCapacity);
    // The count keeps growing while the slots wrap. With capacity C and C + 3 events kept, n runs
    // from 3 to C + 2, reading slots 3 to C - 1 and then 0 to 2, oldest first.
    for (std::uint64_t n = specialCount_ - kept; n < specialCount_; ++n) {
        const AUMIDIEventEx& special = *specialPool_[n % kSpecialEventCapacity];
        // The caller gets its own object, since the cycle may overwrite the slot as soon as the
        // lock is released.
        auto copy = std::make_shared<AUMIDIEventEx>(special);
        copy->meta = special.meta;
        copy->beats = special.beats;
        copies.push_back(std::move(copy));
    }
    return copies;
}

void AUMIDISequencer::clearSpecialEvents() {
    ControlLock lock(*this);
    // The slots keep their objects and buffers; refilling simply starts again at slot 0.
    specialCount_ = 0;
}

double AUMIDISequencer::samplerate() const { return samplerate_; }

void AUMIDISequencer::setSamplerate(double samplerate) {
    ControlLock lock(*this);
    // NaN <= 0.0 is false, so the range test alone would let NaN through; isfinite() also stops
    // infinity.
    if (!std::isfinite(samplerate) || samplerate <= 0.0) {
        debugprint("AUMIDISequencer::ERROR: The sample rate " + describe(samplerate) + " is invalid.");
        return;
    }
    samplerate_ = samplerate;
}

std::optional<AUMIDISequencer::URL> AUMIDISequencer::currentFile() const {
    ControlLock lock(*this);
    return currentFile_;
}

void AUMIDISequencer::setCurrentFile(std::optional<URL> file) {
    ControlLock lock(*this);
    // Loads nothing, but it does change what isEmpty() answers.
    currentFile_ = std::move(file);
}

std::int64_t AUMIDISequencer::loopCount() const { return loopCount_; }

bool AUMIDISequencer::seeking() const { return seeking_; }

std::vector<std::uint8_t> AUMIDISequencer::channelFilter() const {
    ControlLock lock(*this);
    return channelFilter_;
}

std::vector<std::uint8_t> AUMIDISequencer::statusFilter() const {
    ControlLock lock(*this);
    return statusFilter_;
}

void AUMIDISequencer::setStatusFilter(std::vector<std::uint8_t> kinds) {
    ControlLock lock(*this);
    statusFilter_ = std::move(kinds);
}

void AUMIDISequencer::setCurrentEventIndex(std::int64_t index) {
    ControlLock lock(*this);
    // Stored unchecked, so code that uses the index must test it against the list, as
    // getCurrentEvent() does.
    currentEventIndex_ = index;
}

std::int64_t AUMIDISequencer::getCurrentEventIndex() const { return currentEventIndex_; }

// ---- The event list ----

AUMIDISequencer::EventList AUMIDISequencer::getEventList() const {
    ControlLock lock(*this);
    // The vector is a copy but the events are shared, so a caller's change to one reaches
    // playback, and the events outlive a later load.
    return fileEvents_;
}

std::shared_ptr<AUMIDIEventEx> AUMIDISequencer::getCurrentEvent() const {
    ControlLock lock(*this);
    // An index equal to the size is what remains after the last event: with 10 events, 0 to 9 give
    // an event, while -1 and 10 give null.
    if (currentEventIndex_ < 0 || currentEventIndex_ >= static_cast<std::int64_t>(fileEvents_.size())) {
        return nullptr;
    }
    return fileEvents_[static_cast<std::size_t>(currentEventIndex_)];
}

bool AUMIDISequencer::isEmpty() const {
    ControlLock lock(*this);
    return !currentFile_.has_value();
}

}  // namespace zov
