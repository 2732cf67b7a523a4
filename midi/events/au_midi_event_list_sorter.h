#pragma once

#include "midi/events/au_midi_event_ex.h"
#include "midi/events/channel_filter.h"
#include "midi/events/render_event_chain.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zov {

// Turns the render event list of one cycle into a new list of the channel
// messages (status 0x80 to 0xEF, in MIDI or system-exclusive records) of the
// channels its filter lets pass, each moved by an offset and ordered by
// sample time; events of equal time keep their order. The host's list is
// read in place and never written.
//
// The sorter owns the list it returns: it stays readable until a later call
// returns a new list (which frees it), until deallocateRealtimeEventListHead()
// or until the sorter goes. It allocates (each taken event costs a record),
// so it never runs on the render thread. One thread at a time; mute and solo changes are serialised with
// sortEvents() by the owner.
class AUMIDIEventListSorter : public ChannelFilter {
public:
    ~AUMIDIEventListSorter() override;

    // Events the owner keeps beside the sorter; the sorter never touches them.
    std::vector<std::shared_ptr<AUMIDIEventEx>> specialEvents;

    // The new list, or null when no event was taken; then the previous list
    // stays. `event` is the first record of the host's list (null when it is
    // empty); sample times are moved by `offset`, held at the ends of the
    // 64-bit range.
    const AURenderEvent* sortEvents(const AURenderEvent* event, std::int64_t offset = 0);

    // Frees the list last returned; lastResult() becomes null.
    virtual void deallocateRealtimeEventListHead();

    // The head of the list the sorter holds, or null.
    const AURenderEvent* lastResult() const noexcept { return lastResult_; }

    // A copy of each record of the latest list, in list order.
    const std::vector<AURenderEvent>& tempListSort() const noexcept { return tempListSort_; }

protected:
    friend class ChannelFilter;
    AUMIDIEventListSorter() = default;

private:
    std::vector<AURenderEvent> tempListSort_;
    AURenderEvent* lastResult_ = nullptr;
    std::vector<TakenEvent> taken_;  // the current call's events, reused
};

}  // namespace zov
