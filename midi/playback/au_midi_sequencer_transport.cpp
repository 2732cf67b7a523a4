// The sequencer's control operations: messages queued for the next cycle,
// the channel rewrite, positions, speed, transport and the enabled channels.
#include "midi/playback/au_midi_sequencer.h"

#include "midi/playback/au_midi_sequencer_control_lock.h"

#include "midi/events/midi_constants.h"

#include <algorithm>
#include <cmath>

namespace zov {

namespace {

constexpr std::uint8_t kChannels = 16;

// `value` kept within the speed range; 0.1 and 10.0 themselves stay.
double clampedSpeed(double value) {
    // NaN fails both comparisons and would come out unchanged, so the callers test for finite
    // values first. Tempo factor and rate are clamped separately and process() multiplies them:
    // 0.1 with 0.1 gives 0.01, 10.0 with 10.0 gives 100. The lower bound matters because
    // filePass() divides by that product.
    return value < 0.1 ? 0.1 : (value > 10.0 ? 10.0 : value);
}

}  // namespace

// ---- Messages for the next cycle ----

AUMIDIEvent AUMIDISequencer::generateRealtimeEvent(std::uint8_t channel, std::uint8_t status, std::uint8_t data1,
                                                   std::uint8_t data2) const {
    AUMIDIEvent event{};
    event.eventType = platform::audiounit::AURenderEventMIDI;
    event.length = 3;
    event.cable = cable_;
    // The sum gives the right status byte only for a status with its low four bits clear and a
    // channel below 16: 0xB0 with channel 3 gives 0xB3.
    event.data[0] = static_cast<std::uint8_t>(status + channel);
    event.data[1] = data1;
    event.data[2] = data2;
    return event;
}

AUMIDIEvent AUMIDISequencer::generateRealtimeEvent(const std::vector<std::uint8_t>& data) const {
    AUMIDIEvent event{};
    event.eventType = platform::audiounit::AURenderEventMIDISysEx;
    event.length = static_cast<std::uint16_t>(data.size());
    // No more than three bytes are copied, but the length above is the full size, so the caller
    // must keep longer messages out, as sendEvent() does.
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 3), event.data);
    return event;
}

void AUMIDISequencer::addRealtimeEvent(const AUMIDIEvent& event) {
    // Set even when the queue turns out to be full. The next cycle then runs releasePass() before
    // immediatePass(), so held notes end ahead of whatever was queued.
    seeking_ = true;
    // The queue never grows: the render thread queues too (a stop at the end
    // of the data), and it must not allocate.
    if (realtimeEvents_.size() == realtimeEvents_.capacity()) {
        log(SequencerLine::Kind::queueFull);
        return;
    }
    realtimeEvents_.push_back(event);
}

void AUMIDISequencer::sendEvent(std::uint8_t channel, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    ControlLock lock(*this);
    // A channel beyond 15 would turn the message into another kind, or
    // overflow the status byte.
    if (channel >= kChannels || status + channel > 0xFF) {
        // The sum is tested as an int, before the cast to a byte could hide the overflow: 0xF8
        // with channel 9 is 0x101, which would be cut to 0x01.
        log(SequencerLine::Kind::invalidChannel);
        return;
    }
    addRealtimeEvent(generateRealtimeEvent(channel, status, data1, data2));
}

void AUMIDISequencer::sendEvent(const std::vector<std::uint8_t>& data) {
    ControlLock lock(*this);
    // A queued message is a record with three inline bytes: a longer one
    // would claim bytes that do not follow it.
    if (data.empty() || data.size() > 3) {
        log(SequencerLine{.kind = SequencerLine::Kind::invalidMessage, .a = static_cast<std::int64_t>(data.size())});
        return;
    }
    addRealtimeEvent(generateRealtimeEvent(data));
}

void AUMIDISequencer::allNotesOff(std::uint8_t channel) {
    sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_NOTES_OFF, 0);
}

void AUMIDISequencer::allSoundsOff(std::uint8_t channel) {
    sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_SOUNDS_OFF, 0);
}

void AUMIDISequencer::resetProgram(std::uint8_t channel) {
    sendEvent(channel, STATUS_PROGRAM, 0, 0);
}

void AUMIDISequencer::resetControllers(std::uint8_t channel) {
    sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_RESET_CONTROLLERS, 0);
    // The pedal gets a message of its own, so each channel takes two places in the queue.
    sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_SUSTAIN, 0);
}

void AUMIDISequencer::allNotesOff() {
    // Held across the loop so that no cycle can take the queue between two channels. The calls
    // inside lock again, which the recursive mutex allows.
    ControlLock lock(*this);
    for (std::uint8_t channel = 0; channel < kChannels; ++channel) {
        allNotesOff(channel);
    }
}

void AUMIDISequencer::allSoundsOff() {
    ControlLock lock(*this);
    for (std::uint8_t channel = 0; channel < kChannels; ++channel) {
        allSoundsOff(channel);
    }
}

void AUMIDISequencer::resetPrograms() {
    ControlLock lock(*this);
    for (std::uint8_t channel = 0; channel < kChannels; ++channel) {
        resetProgram(channel);
    }
}

void AUMIDISequencer::resetControllers() {
    ControlLock lock(*this);
    for (std::uint8_t channel = 0; channel < kChannels; ++channel) {
        resetControllers(channel);
    }
}

void AUMIDISequencer::setChannel(std::uint8_t channel) {
    ControlLock lock(*this);
    if (channel >= kChannels) {
        log(SequencerLine::Kind::invalidChannel);
        return;
    }
    // Remembered beyond this list: install() applies it again to the next one unless the sequencer
    // is multi-channel.
    currentChannel_ = channel;
    // Must come before the rewrite. Held notes share their entries with the list, and
    // releasePass() takes the release's channel from the entry; rewritten first, the release would
    // go to the new channel and leave the old one sounding.
    detachHeldNotes();
    for (const auto& entry : fileEvents_) {
        std::uint8_t& status = entry->event().data[0];
        // Only channel messages carry a channel in the low four bits: 0x93 set to channel 5
        // becomes 0x95. From 0xF0 up those bits are part of the message kind and stay.
        if (status >= 0x80 && status <= 0xEF) {
            status = static_cast<std::uint8_t>((status & 0xF0) + channel);
        }
    }
}

void AUMIDISequencer::detachHeldNotes() {
    EventList& held = runningNotes();
    if (held.empty()) {
        return;
    }
    heldScratch_.clear();
    for (const auto& note : held) {
        heldScratch_.push_back(note.get());
    }
    // Sorted for the binary search below, so a long list is passed once with a short lookup for
    // each entry. Held notes that belong to a replaced list match nothing and stay shared, as the
    // rewrite does not touch them.
    std::sort(heldScratch_.begin(), heldScratch_.end());
    for (const auto& entry : fileEvents_) {
        if (!std::binary_search(heldScratch_.begin(), heldScratch_.end(), entry.get())) {
            continue;
        }
        // Only here does it allocate; a load swapped in by the cycle rewrites
        // a new list, which no held note refers to.
        for (auto& note : held) {
            // The scan does not stop at the first match, since the same entry can be held more
            // than once, for example after a loop.
            if (note == entry) {
                auto copy = std::make_shared<AUMIDIEventEx>(*entry);
                copy->id = entry->id;
                copy->beats = entry->beats;
                copy->duration = entry->duration;
                copy->meta = entry->meta;
                // `entry` refers to the list's own pointer, so it stays valid when the held one is
                // replaced.
                note = std::move(copy);
            }
        }
    }
}

// ---- Positions ----

// The getters below read without the lock (see the header).

std::int64_t AUMIDISequencer::getCurrentPositionInSamples() const { return sequencerPositionV_; }

std::int64_t AUMIDISequencer::getDurationInSamples() const { return durationInSamples_; }

double AUMIDISequencer::getDurationInBeats() const { return durationInBeats_; }

double AUMIDISequencer::getProgress() const {
    const std::int64_t duration = getDurationInSamples();
    if (duration <= 0) {
        return 0.0;
    }
    // Capped because the position can lie beyond the duration. Position 22050 of 88200 gives 0.25.
    return std::min(static_cast<double>(sequencerPositionV_) / static_cast<double>(duration), 1.0);
}

// Linear in samples: a quarter of the way through 64 beats is beat 16.
double AUMIDISequencer::getCurrentPositionInBeats() const { return getProgress() * getDurationInBeats(); }

double AUMIDISequencer::getPositionInSeconds() const {
    // Counts samples of the file, so at double speed it moves two seconds for each second of host
    // time.
    return static_cast<double>(sequencerPositionV_) / samplerate_;
}

double AUMIDISequencer::getDurationInSeconds() const {
    return static_cast<double>(getDurationInSamples()) / samplerate_;
}

double AUMIDISequencer::getCurrentTimeInSeconds() const {
    const AUEventSampleTime now = currentSampleTime_;
    const AUEventSampleTime start = sequencerStartTime_;
    // Host time since the start time, not scaled by the speed. A loop restart and _continue() move
    // that start time on.
    return static_cast<double>(now - start) / samplerate_;
}

void AUMIDISequencer::setTempoFactor(double value) {
    ControlLock lock(*this);
    // An infinite or NaN value leaves the last speed in place.
    if (std::isfinite(value)) {
        tempoFactor_ = clampedSpeed(value);
    }
}

double AUMIDISequencer::getTempoFactor() const { return tempoFactor_; }

void AUMIDISequencer::setRate(double value) {
    ControlLock lock(*this);
    if (std::isfinite(value)) {
        tempoRate_ = clampedSpeed(value);
    }
}

double AUMIDISequencer::getRate() const { return tempoRate_; }

// ---- Transport ----

void AUMIDISequencer::start(AUEventSampleTime time) {
    ControlLock lock(*this);
    // Comes before the times are set, because its rewind() puts the current sample time back to 0.
    // It also leaves the sequencer stopped, which is how an empty list stays below.
    stop();
    currentSampleTime_ = time;
    sequencerStartTime_ = time;
    log(SequencerLine{.kind = SequencerLine::Kind::start, .a = sequencerStartTime_});
    if (fileEvents_.empty()) {
        log(SequencerLine::Kind::noData);
        return;
    }
    stopped_ = false;
}

void AUMIDISequencer::stop() {
    ControlLock lock(*this);
    log(SequencerLine::Kind::stop);
    // With enough room, 80 messages are queued: 16 notes off, 16 sounds off, 32 for controllers
    // and 16 for programs. They still go out after the stop, since process() runs immediatePass()
    // for a stopped sequencer too.
    allNotesOff();
    allSoundsOff();
    resetControllers();
    resetPrograms();
    rewind();
    stopped_ = true;
}

void AUMIDISequencer::pause() {
    ControlLock lock(*this);
    log(SequencerLine::Kind::pause);
    // Position and event index are kept, unlike in stop(), so that _continue() can go on from
    // them.
    pausedSampletime_ = currentSampleTime_;
    allNotesOff();
    stopped_ = true;
    missedFrames_.store(0, std::memory_order_relaxed);  // nothing plays from here on
}

void AUMIDISequencer::_continue() {
    ControlLock lock(*this);
    log(SequencerLine::Kind::resume);
    // Cycles go on updating the current time while paused. Paused at 48000 and resumed at 144000,
    // the start moves on by 96000, so the pause does not count as played time.
    sequencerStartTime_ += currentSampleTime_ - pausedSampletime_;
    stopped_ = false;
    missedFrames_.store(0, std::memory_order_relaxed);  // playing goes on from here
}

bool AUMIDISequencer::isPlaying() const { return !stopped_; }

void AUMIDISequencer::rewind() {
    // Takes no lock for these fields: its callers already hold the state.
    currentEventIndex_ = 0;
    sequencerPosition_ = 0;
    sequencerPositionV_ = sequencerPosition_;
    currentSampleTime_ = 0;
    pausedSampletime_ = 0;
    suspendTime_ = 0;
    loopCount_ = 0;
    seekToPosition(0.0);
    // The search in the seek picks the first event at or after 0 and would pass over an earlier
    // one. filePass() also relies on index 0 to go on with a loop within the same cycle.
    currentEventIndex_ = 0;
}

void AUMIDISequencer::seekToPosition(double value) {
    ControlLock lock(*this);
    // NaN would pass through the clamp, and its conversion to an integer is undefined. Infinities
    // are fine: they clamp to the start or the end.
    if (std::isnan(value)) {
        return;
    }
    log(SequencerLine{.kind = SequencerLine::Kind::seek, .number = value});
    seeking_ = true;
    const double fraction = std::clamp(value, 0.0, 1.0);
    // Within 0 and the duration, so the product converts.
    placeFileAt(static_cast<std::int64_t>(fraction * static_cast<double>(getDurationInSamples())));
    // Compares with the position, so it runs after the file is placed. With a duration of 88200, a
    // value of 0.25 looks for the first event at 22050 or later, one exactly there included.
    const auto found = std::find_if(fileEvents_.begin(), fileEvents_.end(), [this](const auto& entry) {
        return entry->event().eventSampleTime >= static_cast<std::int64_t>(sequencerPositionV_);
    });
    if (found != fileEvents_.end()) {
        currentEventIndex_ = found - fileEvents_.begin();
    }
}

void AUMIDISequencer::seekToEvent(std::int64_t index) {
    ControlLock lock(*this);
    // Held notes are released by the next cycle even if the index is out of range and nothing
    // moves.
    seeking_ = true;
    if (index >= 0 && index < static_cast<std::int64_t>(fileEvents_.size())) {
        currentEventIndex_ = index;
        sequencerPosition_ = fileEvents_[static_cast<std::size_t>(index)]->event().eventSampleTime;
    }
}

// ---- Channels ----

void AUMIDISequencer::mute(std::uint8_t channel) {
    ControlLock lock(*this);
    if (channel < kChannels) {
        // This filter lists the channels that play, whereas isEnabled() treats the status filter
        // as a list of what is blocked.
        const auto found = std::find(channelFilter_.begin(), channelFilter_.end(), channel);
        if (found != channelFilter_.end()) {
            channelFilter_.erase(found);
        }
    }
    // Queued messages do not pass through the channel filter, so this one reaches the channel just
    // muted. A channel out of range is logged and refused in sendEvent().
    allNotesOff(channel);
}

void AUMIDISequencer::unmute(std::uint8_t channel) {
    ControlLock lock(*this);
    // A channel may be listed only once: mute() erases a single entry, and a second one would keep
    // the channel playing.
    if (channel < kChannels && std::find(channelFilter_.begin(), channelFilter_.end(), channel) == channelFilter_.end()) {
        channelFilter_.push_back(channel);
    }
}

void AUMIDISequencer::unmuteAll() {
    ControlLock lock(*this);
    channelFilter_.clear();
    for (std::uint8_t channel = 0; channel < kChannels; ++channel) {
        channelFilter_.push_back(channel);
    }
}

void AUMIDISequencer::muteAll() {
    ControlLock lock(*this);
    channelFilter_.clear();
    allNotesOff();
}

void AUMIDISequencer::solo(std::uint8_t channel) {
    ControlLock lock(*this);
    // Checked before anything changes, since the loop below would otherwise mute all sixteen
    // channels.
    if (channel >= kChannels) {
        log(SequencerLine::Kind::invalidChannel);
        return;
    }
    // The wanted channel may itself be muted, so all are enabled first. The lock held throughout
    // keeps a cycle from playing that state in between.
    unmuteAll();
    for (std::uint8_t other = 0; other < kChannels; ++other) {
        if (other != channel) {
            mute(other);
        }
    }
}

void AUMIDISequencer::transpose(std::int64_t /*semitones*/) {}

}  // namespace zov
