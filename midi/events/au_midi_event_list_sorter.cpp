/*
 * Filters one event list by status, channel and record type, shifts the times of what remains,
 * then sorts it and builds an owned list. Only local copies of the records are changed.
 */
#include "midi/events/au_midi_event_list_sorter.h"

#include "midi/events/midi_constants.h"

namespace zov {

using platform::audiounit::AURenderEventMIDI;
using platform::audiounit::AURenderEventMIDISysEx;

AUMIDIEventListSorter::~AUMIDIEventListSorter() { freeRenderEventList(lastResult_); }

void AUMIDIEventListSorter::deallocateRealtimeEventListHead() {
    freeRenderEventList(lastResult_);
    lastResult_ = nullptr;
}

const AURenderEvent* AUMIDIEventListSorter::sortEvents(const AURenderEvent* event, std::int64_t offset) {
    taken_.clear();
    for (const AURenderEvent* record = event; record != nullptr; record = record->head.next) {
        AUMIDIEvent view = platform::audiounit::midiView(*record);
        const std::uint8_t status = view.data[0];
        // System messages are dropped before filters() is asked, since their low four bits carry
        // no channel.
        if (status < STATUS_NOTEOFF || status >= STATUS_SYSEX || filters(status & 0x0F)) {
            continue;
        }
        if (view.eventType != AURenderEventMIDI && view.eventType != AURenderEventMIDISysEx) {
            continue;
        }
        view.eventSampleTime = offsetSampleTime(view.eventSampleTime, offset);
        // Keeps a pointer into the input for the message bytes, so the input has to outlive
        // buildList() below.
        taken_.push_back({view, platform::audiounit::midiBytes(*record)});
    }
    if (taken_.empty()) {
        // lastResult() and tempListSort() still describe the earlier list after this return.
        return nullptr;
    }
    sortByTime(taken_);
    AURenderEvent* head = buildList(taken_, tempListSort_);
    // The previous list goes only now: the input may have been that list.
    deallocateRealtimeEventListHead();
    lastResult_ = head;
    return lastResult_;
}

}  // namespace zov
