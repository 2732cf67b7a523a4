/*
 * Builds a fixed pool of MIDI events up front and hands them out round-robin, so next() only
 * advances an index.
 */
#include "midi/events/au_midi_event_stack.h"

namespace zov {

AUMIDIEventStack::AUMIDIEventStack() {
    items_.reserve(MAXEVENTS);
    const std::vector<std::uint8_t> zeros(AUMIDIEventEx::MAXBYTES, 0);
    for (std::int64_t i = 0; i < MAXEVENTS; ++i) {
        items_.push_back(std::make_shared<AUMIDIEventEx>(platform::audiounit::AURenderEventMIDI, zeros,
                                                         AUMIDIEventEx::MAXBYTES, 0));
    }
}

const std::shared_ptr<AUMIDIEventEx>& AUMIDIEventStack::next() noexcept {
    // Wrapping before the read keeps the index in range: request 513 gets item 0 again.
    if (currentIndex_ >= items_.size()) {
        currentIndex_ = 0;
    }
    return items_[currentIndex_++];
}

}  // namespace zov
