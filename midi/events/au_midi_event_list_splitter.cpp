/*
 * Picks the events of one instance out of a full list and chains copies of them into a new list.
 * One list per instance is held in channelHeads_, so replacing one leaves the others valid. Events
 * are first collected in tempListME_ and then chained, so the old list is freed only once the
 * input is no longer read.
 */
#include "midi/events/au_midi_event_list_splitter.h"

#include "midi/events/midi_constants.h"

namespace zov {

using platform::audiounit::AURenderEventMIDI;
using platform::audiounit::AURenderEventMIDISysEx;

AUMIDIEventListSplitter::~AUMIDIEventListSplitter() {
    for (AURenderEvent* head : channelHeads_) {
        freeRenderEventList(head);
    }
}

const AURenderEvent* AUMIDIEventListSplitter::channelHead(std::int64_t instance) const noexcept {
    return instance >= 0 && instance < NUMSAMPLERS ? channelHeads_[static_cast<std::size_t>(instance)] : nullptr;
}

const AURenderEvent* AUMIDIEventListSplitter::splitRealtimeEventListHead(const AURenderEvent* allEvents,
                                                                        std::int64_t instance) {
    if (!inRange(instance)) {
        return nullptr;
    }
    tempListME_.clear();
    for (const AURenderEvent* record = allEvents; record != nullptr; record = record->head.next) {
        const AUMIDIEvent view = platform::audiounit::midiView(*record);
        const std::uint8_t status = view.data[0];
        if (status < STATUS_NOTEOFF) {
            continue;
        }
        if (status < STATUS_SYSEX) {
            const std::uint8_t channel = status & 0x0F;
            // Channel messages need an unblocked channel equal to the instance: 0x93 goes to
            // instance 3 only. No channel equals -1, so that instance collects system messages
            // alone.
            if (filters(channel) || channel != instance) {
                continue;
            }
        }
        if (view.eventType == AURenderEventMIDI || view.eventType == AURenderEventMIDISysEx) {
            tempListME_.push_back({view, platform::audiounit::midiBytes(*record)});
        }
    }
    if (tempListME_.empty()) {
        // The list already held for this instance stays in place when nothing was collected.
        return nullptr;
    }

    tempListRE_.clear();
    RenderEventChain chain;
    // Iterates by value, so clearing reserved leaves tempListME_ untouched. By the test below,
    // 0xF8 goes to instance 8 and 0xF0 to instance 0.
    for (TakenEvent taken : tempListME_) {
        // System messages, too, reach an instance only by their low four bits.
        if (instance != -1 && (taken.view.data[0] & 0x0F) != instance) {
            continue;
        }
        taken.view.reserved = 0;
        tempListRE_.push_back(chain.append(taken));
    }
    // A list made for instance -1 has no slot and is handed out without being kept here.
    if (instance != -1) {
        AURenderEvent*& held = channelHeads_[static_cast<std::size_t>(instance)];
        freeRenderEventList(held);  // after the walk: the input may have been this list
        held = chain.head();
    }
    return chain.head();
}

void AUMIDIEventListSplitter::deallocateRealtimeEventListHead(std::int64_t instance) {
    // Instance -1 needs its own test because it would index before the start of channelHeads_.
    if (!inRange(instance) || instance == -1) {
        return;
    }
    AURenderEvent*& held = channelHeads_[static_cast<std::size_t>(instance)];
    freeRenderEventList(held);
    // Cleared so that neither the next split nor the destructor frees this list a second time.
    held = nullptr;
}

}  // namespace zov
