#pragma once

#include "midi/events/au_midi_event_ex.h"
#include "midi/events/channel_filter.h"
#include "midi/events/render_event_chain.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zov {

// Merges the two render event lists of one cycle into one new list ordered
// by sample time (list 1 first where times are equal, each list in its own
// order). From each list it takes the channel messages of MIDI and
// system-exclusive records on passing channels, moved by that list's
// offset; list 1 also passes the channel-mode control changes (all notes
// off, all sound off, reset all controllers) of muted channels. Note-on
// velocities go through `velocities`, and with a note split only the notes
// in `notes` pass. System messages (status 0xF0 and above) of both lists go
// to `specialEvents` as event objects, with their time unmoved, instead of
// into the list. The input lists are read in place and never written.
//
// The mixer owns the list it returns: the next mixEvents() frees it (also
// when it returns null), as do deallocateRealtimeEventListHead() and the
// mixer's destruction. It allocates, so it never runs on the render thread.
// One thread at a time; the
// owner serialises changes of its settings with mixEvents().
class AUMIDIEventListMixer : public ChannelFilter {
public:
    ~AUMIDIEventListMixer() override;

    // All channels pass, velocities map to themselves, all notes pass.
    // specialEvents and the list are left alone.
    void reset() override;

    // Entry v replaces a note-on velocity v (1 to 127); entry 0 is never read.
    std::array<std::uint8_t, 128> velocities{};

    // The notes that pass a note split; only membership counts.
    std::vector<std::uint8_t> notes = std::vector<std::uint8_t>(128, 0);

    // The system messages of every mix since the owner last emptied it.
    std::vector<std::shared_ptr<AUMIDIEventEx>> specialEvents;

    // `notes` becomes every `channels`-th note from `index` up to 127. A
    // step of 0 selects no note; notes below 0 are left out.
    void makeNoteFilter(std::int64_t channels, std::int64_t index);

    // The merged list, or null when no event was taken. `ev1` and `ev2` are
    // the first records of the two lists (null for an empty list); sample
    // times are held at the ends of the 64-bit range.
    const AURenderEvent* mixEvents(const AURenderEvent* ev1, const AURenderEvent* ev2, std::int64_t offset1,
                                   std::int64_t offset2, bool noteSplit = false);

    // Frees the list last returned; lastResult() becomes null.
    virtual void deallocateRealtimeEventListHead();

    const AURenderEvent* lastResult() const noexcept { return lastResult_; }

    // A copy of each record of the latest non-empty list, in list order.
    const std::vector<AURenderEvent>& tempListSort() const noexcept { return tempListSort_; }

protected:
    friend class ChannelFilter;
    AUMIDIEventListMixer() = default;

private:
    void take(const AURenderEvent* list, std::int64_t offset, bool first, bool noteSplit);
    bool passesNoteSplit(std::uint8_t note) const;

    std::vector<AURenderEvent> tempListSort_;
    AURenderEvent* lastResult_ = nullptr;
    std::vector<TakenEvent> merge_;  // the current call's events, reused
};

}  // namespace zov
