/*
 * Records copies of incoming MIDI events and derives from them which notes are held and which
 * channels have their pedal down. Operations that touch the lists pass their work as a block to
 * sync(), which gives changes and reads one order. addMonitoring() appends a copy and hands that
 * same copy to trackEventsInPlace(), which looks at the pedal first and at the notes afterwards.
 * Reads go through readInOrder() and return their result by value.
 */
#include "midi/events/au_midi_monitor.h"

#include "midi/events/midi_constants.h"

#include <algorithm>

namespace zov {

namespace {

// For a channel message the low four bits are the channel: 0x93 gives 3. The mask holds the result
// within 0 to 15 for any byte, so it can index isSustained_.
std::uint8_t channelOf(const AUMIDIEvent& event) { return event.data[0] & 0x0F; }

}  // namespace

AUMIDIMonitor::AUMIDIMonitor() : queue_("com.zovchorus.aumidi-queue") {
    inputList_.reserve(MAXEVENTS);
    runningNotes_.reserve(128);
}

void AUMIDIMonitor::clearLists() {
    // Enters no queue itself, so callers bring their own ordering. clear() keeps the capacity
    // reserved by the constructor.
    inputList_.clear();
    runningNotes_.clear();
    isSustained_.fill(false);
}

void AUMIDIMonitor::reset() {
    sync([this] { clearLists(); });
}

void AUMIDIMonitor::clearMonitoring() {
    sync([this] { clearLists(); });
}

void AUMIDIMonitor::addMonitoring(const AUMIDIEventEx& event) {
    sync([this, &event] {
        const AUMIDIEvent& header = event.event();
        auto copy = std::make_shared<AUMIDIEventEx>(header.eventType, event.array(), header.length,
                                                    header.eventSampleTime);
        copy->meta = event.meta;  // a 0xFD event says its meta type only here
        inputList_.push_back(copy);
        trackEventsInPlace(copy);
    });
    // Outside the queue block: clearMonitoring() enters the queue itself.
    if (autoClear() && getSize() > MAXEVENTS) {
        // With 512 events stored, the next one makes 513 and is dropped along with the rest,
        // including its effect on notes and pedals.
        clearMonitoring();
    }
}

std::int64_t AUMIDIMonitor::getSize() const {
    return readInOrder([this] { return static_cast<std::int64_t>(inputList_.size()); });
}

AUMIDIMonitor::EventList AUMIDIMonitor::getEvents() const {
    // Copies the list of pointers: later additions do not show in the result, but the events are
    // shared with the monitor.
    return readInOrder([this] { return inputList_; });
}

std::shared_ptr<AUMIDIEventEx> AUMIDIMonitor::popMonitoring() {
    return readInOrder([this] {
        std::shared_ptr<AUMIDIEventEx> oldest;
        if (!inputList_.empty()) {
            // The move leaves a null in the front slot; erasing it in the same block keeps other
            // operations from seeing it.
            oldest = std::move(inputList_.front());
            inputList_.erase(inputList_.begin());
        }
        return oldest;
    });
}

void AUMIDIMonitor::sort() {
    sync([this] {
        std::stable_sort(inputList_.begin(), inputList_.end(), [](const auto& a, const auto& b) {
            return a->event().eventSampleTime < b->event().eventSampleTime;
        });
    });
}

std::int64_t AUMIDIMonitor::getRunningNotesCount() const {
    return readInOrder([this] { return static_cast<std::int64_t>(runningNotes_.size()); });
}

AUMIDIMonitor::EventList AUMIDIMonitor::getRunningNotes() const {
    return readInOrder([this] { return runningNotes_; });
}

bool AUMIDIMonitor::isSustained(std::uint8_t channel) const {
    if (channel >= isSustained_.size()) {
        return false;
    }
    return readInOrder([this, channel] { return isSustained_[channel]; });
}

void AUMIDIMonitor::trackEvents(const std::shared_ptr<AUMIDIEventEx>& event) {
    sync([this, &event] { trackEventsInPlace(event); });
}

void AUMIDIMonitor::trackEventsInPlace(const std::shared_ptr<AUMIDIEventEx>& event) {
    const AUMIDIEvent& header = event->event();
    const std::uint8_t channel = channelOf(header);
    // A pedal event changes only the flag and the running notes, and is never stored as a running
    // note itself.
    if (isController(header, CONTROLLER_SUSTAIN)) {
        if (header.data[2] != 0) {
            isSustained_[channel] = true;
        } else {
            // Lifting the pedal releases every note the channel kept.
            isSustained_[channel] = false;
            std::erase_if(runningNotes_,
                          [channel](const auto& note) { return channelOf(note->event()) == channel; });
        }
        return;
    }
    // While the pedal is down a note-off is added as an entry of its own and removes nothing, so a
    // note-on followed by its note-off counts as two running notes until the pedal lifts.
    if (isSustained_[channel]) {
        if (isNote(header)) {
            addNote(event);
        }
        return;
    }
    if (isNoteOn(header)) {
        addNote(event);
    } else if (isNoteOff(header)) {
        removeNote(*event);
    }
}

// Repeated keys are not merged: a key struck twice has two entries, and each needs its own
// note-off.
void AUMIDIMonitor::addNote(const std::shared_ptr<AUMIDIEventEx>& event) { runningNotes_.push_back(event); }

// Releases the earliest held note of the event's channel and key. A note-off
// for a note that is not held changes nothing.
void AUMIDIMonitor::removeNote(const AUMIDIEventEx& event) {
    const AUMIDIEvent& header = event.event();
    const auto held = std::find_if(runningNotes_.begin(), runningNotes_.end(), [&header](const auto& note) {
        // Key and channel are compared, not the whole status byte, because a note-off 0x83 has to
        // match a note-on 0x93.
        const AUMIDIEvent& noteHeader = note->event();
        return noteHeader.data[1] == header.data[1] && channelOf(noteHeader) == channelOf(header);
    });
    if (held != runningNotes_.end()) {
        runningNotes_.erase(held);
    }
}

bool AUMIDIMonitor::isNote(const AUMIDIEvent& event) noexcept {
    const std::uint8_t status = event.data[0];
    return status >= STATUS_NOTEOFF && status < STATUS_PPRESSURE;
}

bool AUMIDIMonitor::isNoteOn(const AUMIDIEvent& event) noexcept {
    const std::uint8_t status = event.data[0];
    return status >= STATUS_NOTEON && status < STATUS_PPRESSURE && event.data[2] != 0;
}

bool AUMIDIMonitor::isNoteOff(const AUMIDIEvent& event) noexcept {
    const std::uint8_t status = event.data[0];
    // 0x83 counts with any velocity, 0x93 only with velocity 0, which isNoteOn() rejects.
    return (status >= STATUS_NOTEOFF && status < STATUS_NOTEON) ||
           (status >= STATUS_NOTEON && status < STATUS_PPRESSURE && event.data[2] == 0);
}

bool AUMIDIMonitor::isController(const AUMIDIEvent& event) noexcept {
    const std::uint8_t status = event.data[0];
    return status >= STATUS_CONTROLLER && status < STATUS_PROGRAM;
}

bool AUMIDIMonitor::isController(const AUMIDIEvent& event, std::uint8_t controller) noexcept {
    // The status is tested first because data[1] is a controller number only in controller
    // messages; a note-on for key 64 carries the same byte as the sustain controller.
    return isController(event) && event.data[1] == controller;
}

}  // namespace zov
