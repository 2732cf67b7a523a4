/*
 * Builds the list inside one array, so list order is array order and size_ alone marks its end.
 */
#include "midi/playback/render_event_pool.h"

#include <cstring>

namespace zov {

using platform::audiounit::AUEventSampleTime;
using platform::audiounit::AUMIDIEvent;
using platform::audiounit::AURenderEvent;

RenderEventPool::RenderEventPool(std::size_t capacity)
    : capacity_(capacity), records_(std::make_unique<AURenderEvent[]>(capacity)) {}

bool RenderEventPool::append(const AUMIDIEvent& event, AUEventSampleTime time) noexcept {
    if (full()) {
        return false;
    }
    AURenderEvent& record = records_[size_];
    std::memset(&record, 0, sizeof record);
    record.MIDI = event;
    // The copied event may still carry a link from elsewhere; the last record must end this list.
    record.MIDI.next = nullptr;
    record.MIDI.eventSampleTime = time;
    if (size_ > 0) {
        records_[size_ - 1].head.next = &record;
    }
    ++size_;
    return true;
}

}  // namespace zov
