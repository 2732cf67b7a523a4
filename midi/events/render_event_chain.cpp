/*
 * Builds, orders and frees linked lists of MIDI render records. Processors collect TakenEvents,
 * may order them with sortByTime(), and pass them to buildList(), which appends a record for each;
 * freeRenderEventList() later releases the result.
 */
#include "midi/events/render_event_chain.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace zov {

using platform::audiounit::kMIDIDataOffset;

AURenderEvent& RenderEventChain::append(const TakenEvent& event) {
    const std::size_t length = event.view.length;
    // Short messages still get a whole AURenderEvent; longer ones extend the block past it as
    // needed.
    const std::size_t bytes = std::max(sizeof(AURenderEvent), kMIDIDataOffset + length);
    void* memory = ::operator new(bytes);
    std::memset(memory, 0, bytes);
    auto* record = new (memory) AURenderEvent;
    record->MIDI = event.view;
    // The copied view may still carry its link into the host's list.
    record->MIDI.next = nullptr;
    constexpr std::size_t kInView = sizeof(AUMIDIEvent::data);
    if (length > kInView && event.message != nullptr) {
        // The view already supplied the first three bytes, so a ten-byte message copies seven
        // here.
        std::memcpy(static_cast<std::uint8_t*>(memory) + kMIDIDataOffset + kInView, event.message + kInView,
                    length - kInView);
    }
    if (head_ == nullptr) {
        head_ = record;
    } else {
        tail_->head.next = record;
    }
    tail_ = record;
    return *record;
}

void sortByTime(std::vector<TakenEvent>& events) {
    std::stable_sort(events.begin(), events.end(), [](const TakenEvent& a, const TakenEvent& b) {
        return a.view.eventSampleTime < b.view.eventSampleTime;
    });
}

AURenderEvent* buildList(const std::vector<TakenEvent>& events, std::vector<AURenderEvent>& copies) {
    copies.clear();
    RenderEventChain chain;
    for (const TakenEvent& event : events) {
        // Copied before the next append links this record, so next is null in every copy.
        copies.push_back(chain.append(event));
    }
    return chain.head();
}

void freeRenderEventList(AURenderEvent* head) noexcept {
    while (head != nullptr) {
        // The link must be read before its record is freed.
        AURenderEvent* next = head->head.next;
        ::operator delete(static_cast<void*>(head));
        head = next;
    }
}

AUEventSampleTime offsetSampleTime(AUEventSampleTime time, std::int64_t offset) noexcept {
    AUEventSampleTime moved = 0;
    if (__builtin_add_overflow(time, offset, &moved)) {
        // A sum overflows only when both operands have the same sign, so the offset's sign tells
        // which end was passed.
        return offset > 0 ? std::numeric_limits<AUEventSampleTime>::max()
                          : std::numeric_limits<AUEventSampleTime>::min();
    }
    return moved;
}

}  // namespace zov
