/*
 * Gathers the events of both inputs into merge_ with one take() pass per list, sorts them by time
 * and builds a new owned list from them. Entries in merge_ point at message bytes inside the
 * inputs, so the inputs must stay alive until the list is built. System messages leave this path
 * early and are copied into event objects instead.
 */
#include "midi/events/au_midi_event_list_mixer.h"

#include "common/log.h"
#include "midi/events/midi_constants.h"

#include <algorithm>

namespace zov {

using platform::audiounit::AURenderEventMIDI;
using platform::audiounit::AURenderEventMIDISysEx;

AUMIDIEventListMixer::~AUMIDIEventListMixer() { freeRenderEventList(lastResult_); }

void AUMIDIEventListMixer::reset() {
    ChannelFilter::reset();
    // The table starts out all zero and notes as 128 copies of note 0, so these loops are what
    // make both pass everything unchanged.
    for (std::size_t v = 0; v < velocities.size(); ++v) {
        velocities[v] = static_cast<std::uint8_t>(v);
    }
    velocities[0] = 1;
    notes.clear();
    for (int note = 0; note < 128; ++note) {
        notes.push_back(static_cast<std::uint8_t>(note));
    }
}

// Counts steps from index, not from note 0: a step of 3 from index 1 selects 1, 4, 7 and so on to
// 127, while index -2 skips -2 and starts at 1. The early return also keeps a zero step away from
// the remainder below.
void AUMIDIEventListMixer::makeNoteFilter(std::int64_t channels, std::int64_t index) {
    notes.clear();
    if (channels == 0 || index > 127) {
        return;
    }
    for (std::int64_t i = 0; i < 128; ++i) {
        const std::int64_t note = i + index;
        if (note > 127) {
            break;
        }
        if (note >= 0 && i % channels == 0) {
            notes.push_back(static_cast<std::uint8_t>(note));
        }
    }
}

void AUMIDIEventListMixer::deallocateRealtimeEventListHead() {
    freeRenderEventList(lastResult_);
    // Cleared so that the next mix or the destructor does not free the same list again.
    lastResult_ = nullptr;
}

bool AUMIDIEventListMixer::passesNoteSplit(std::uint8_t note) const {
    return std::find(notes.begin(), notes.end(), note) != notes.end();
}

void AUMIDIEventListMixer::take(const AURenderEvent* list, std::int64_t offset, bool first, bool noteSplit) {
    for (const AURenderEvent* record = list; record != nullptr; record = record->head.next) {
        // A copy, so the edits below never reach the input; message still points at the input's
        // own bytes.
        AUMIDIEvent view = platform::audiounit::midiView(*record);
        const std::uint8_t* message = platform::audiounit::midiBytes(*record);
        const std::uint8_t status = view.data[0];
        if (status < STATUS_NOTEOFF) {
            continue;
        }
        // Tested before the channel filter, because the low four bits of these status bytes are
        // not a channel. Muting and the note split therefore do not affect them.
        if (status >= STATUS_SYSEX) {
            specialEvents.push_back(std::make_shared<AUMIDIEventEx>(view.eventType, message, view.length,
                                                                    view.eventSampleTime));
            continue;
        }
        const std::uint8_t kind = status & 0xF0;
        // A true result means the channel is blocked. The exception lets a controller message such
        // as all notes off through from list 1, so notes already sounding on a muted channel can
        // still be ended.
        if (filters(status & 0x0F)) {
            const bool channelMode = view.data[1] == CONTROLLER_NOTES_OFF || view.data[1] == CONTROLLER_SOUNDS_OFF ||
                                     view.data[1] == CONTROLLER_RESET_CONTROLLERS;
            if (!(first && kind == STATUS_CONTROLLER && channelMode)) {
                continue;
            }
        }
        if (noteSplit && (kind == STATUS_NOTEON || kind == STATUS_NOTEOFF) && !passesNoteSplit(view.data[1])) {
            continue;
        }
        // A note-on with velocity 0 acts as a note-off in MIDI and must not be mapped to an
        // audible value. The upper bound keeps the index inside the 128-entry table.
        if (kind == STATUS_NOTEON && view.data[2] >= 1 && view.data[2] <= 127) {
            view.data[2] = velocities[view.data[2]];
            if (first && view.data[2] == 0) {
                debugprint("AUMIDIEvents::mixEvents() : WARNING: An ON velocity was mapped to zero!");
            }
        }
        if (view.eventType != AURenderEventMIDI && view.eventType != AURenderEventMIDISysEx) {
            continue;
        }
        view.eventSampleTime = offsetSampleTime(view.eventSampleTime, offset);
        view.reserved = 0;
        view.cable = 0;
        // Clears data bytes the message does not use: a two-byte program change leaves with
        // data[2] at 0. Messages of three bytes or more skip the loop.
        for (std::size_t i = view.length; i < sizeof view.data; ++i) {
            view.data[i] = 0;
        }
        merge_.push_back({view, message});
    }
}

const AURenderEvent* AUMIDIEventListMixer::mixEvents(const AURenderEvent* ev1, const AURenderEvent* ev2,
                                                     std::int64_t offset1, std::int64_t offset2, bool noteSplit) {
    merge_.clear();
    // List 1 goes in first, which is what puts its events ahead when sample times are equal.
    take(ev1, offset1, true, noteSplit);
    take(ev2, offset2, false, noteSplit);
    if (merge_.empty()) {
        deallocateRealtimeEventListHead();
        return nullptr;
    }
    sortByTime(merge_);
    AURenderEvent* head = buildList(merge_, tempListSort_);
    // The previous list goes only now: an input may have been that list.
    deallocateRealtimeEventListHead();
    lastResult_ = head;
    return lastResult_;
}

}  // namespace zov
