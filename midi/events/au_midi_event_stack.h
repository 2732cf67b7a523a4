#pragma once

#include "midi/events/au_midi_event_ex.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zov {

// A pool of ready-made events for the render thread, so that each incoming
// MIDI event of a render cycle can be refilled into an existing object
// (AUMIDIEventEx::InitializeWith) instead of a new one. All events are built
// with the pool; afterwards it hands them out in turn, starting again at the
// first after the last, so an event handed out comes back only with the
// MAXEVENTS-th request after it.
class AUMIDIEventStack {
public:
    static constexpr std::int64_t MAXEVENTS = 512;

    // Builds MAXEVENTS MIDI events of MAXBYTES zero bytes at sample time 0.
    // Allocates; call it off the render thread.
    AUMIDIEventStack();
    AUMIDIEventStack(const AUMIDIEventStack&) = delete;
    AUMIDIEventStack& operator=(const AUMIDIEventStack&) = delete;

    // The next event in turn. Render thread: no allocation, no lock; the
    // reference stays valid while the pool lives, and a caller that copies
    // the pointer keeps the event alive beyond the pool.
    const std::shared_ptr<AUMIDIEventEx>& next() noexcept;

private:
    std::vector<std::shared_ptr<AUMIDIEventEx>> items_;
    std::size_t currentIndex_ = 0;
};

}  // namespace zov
