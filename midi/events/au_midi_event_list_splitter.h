#pragma once

#include "midi/events/channel_filter.h"
#include "midi/events/render_event_chain.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zov {

// Splits the render event list of one cycle for up to sixteen consumers
// (instances 0 to 15): instance n gets the channel messages of channel n,
// while the filter lets that channel pass, and the system messages whose
// status has n in its low four bits (0xF0 goes to instance 0, 0xF8 to 8).
// Instance -1 gets every system message and no channel message. Only MIDI
// and system-exclusive records are taken; the input order is kept. The
// host's list is read in place and never written.
//
// The list of instance n belongs to the splitter: it stays readable until
// the next split for n replaces it (which frees it), until
// deallocateRealtimeEventListHead(n) or until the splitter goes. A list for
// instance -1 is not kept: the caller frees it with freeRenderEventList().
// Not free of allocation. One thread at a time.
class AUMIDIEventListSplitter : public ChannelFilter {
public:
    static constexpr std::int64_t NUMSAMPLERS = 16;

    ~AUMIDIEventListSplitter() override;

    // The list for `instance` (-1 or 0 to 15), or null when it takes no event
    // or the instance is out of range. `allEvents` is the first record of the
    // host's list, or null. When the walk keeps no event at all, the
    // instance's list stays as it was.
    const AURenderEvent* splitRealtimeEventListHead(const AURenderEvent* allEvents, std::int64_t instance);

    // Frees the list held for `instance`; nothing for -1 or out of range.
    void deallocateRealtimeEventListHead(std::int64_t instance);

    // The list held for `instance` 0 to 15, or null.
    const AURenderEvent* channelHead(std::int64_t instance) const noexcept;

    // A copy of each record of the latest list built, in list order.
    const std::vector<AURenderEvent>& tempListRE() const noexcept { return tempListRE_; }

protected:
    friend class ChannelFilter;
    AUMIDIEventListSplitter() = default;

private:
    static bool inRange(std::int64_t instance) noexcept { return instance >= -1 && instance < NUMSAMPLERS; }

    std::vector<TakenEvent> tempListME_;  // the events the walk kept
    std::vector<AURenderEvent> tempListRE_;
    std::array<AURenderEvent*, NUMSAMPLERS> channelHeads_{};
};

}  // namespace zov
