#pragma once

#include "midi/events/au_midi_event_ex.h"
#include "platform/dispatch/queue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zov {

// Keeps the MIDI events that reach the audio unit: copies of recent events
// in arrival order (the input list), the notes currently held (running
// notes) and the sustain pedal of each of the 16 channels. The monitor's own
// list edits run synchronously on a private serial queue, so the main queue
// (new events) and the host's thread (reset) may both call it.
//
// A held note is released by a note-off (or a note-on of velocity 0) of the
// same channel and key. While a channel's pedal is down, every note event of
// that channel is kept; lifting the pedal releases the channel's notes.
//
// Base class of the MIDI recorder and sequencer, which override reset().
// Build monitors with create(), which runs the most derived reset() as the
// last step of construction.
class AUMIDIMonitor {
public:
    using EventList = std::vector<std::shared_ptr<AUMIDIEventEx>>;

    // Limit of the input list while autoClear is on; room for this many
    // events is reserved at construction.
    static constexpr std::int64_t MAXEVENTS = 512;

    // A new monitor of class T (AUMIDIMonitor or a subclass), its reset()
    // run once construction is complete. Any thread but the render thread.
    template <typename T = AUMIDIMonitor, typename... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        std::shared_ptr<T> monitor(new T(std::forward<Args>(args)...));
        monitor->reset();
        return monitor;
    }

    virtual ~AUMIDIMonitor() = default;
    AUMIDIMonitor(const AUMIDIMonitor&) = delete;
    AUMIDIMonitor& operator=(const AUMIDIMonitor&) = delete;

    // When on (the default), an addMonitoring() that leaves more than
    // MAXEVENTS events empties everything: events, running notes, sustain.
    bool autoClear() const noexcept { return autoClear_.load(std::memory_order_relaxed); }
    void setAutoClear(bool on) noexcept { autoClear_.store(on, std::memory_order_relaxed); }

    // Empties both lists (keeping their room) and lifts every pedal.
    virtual void reset();

    // Stores a new copy of `event` (its type, message bytes, sample time and
    // meta type) and updates running notes and sustain with the copy. The
    // caller's object is never kept. Not for the render thread: it allocates.
    virtual void addMonitoring(const AUMIDIEventEx& event);

    virtual std::int64_t getSize() const;
    virtual EventList getEvents() const;

    // Removes and returns the oldest stored event; null when there is none.
    // A note stays among the running notes.
    virtual std::shared_ptr<AUMIDIEventEx> popMonitoring();

    // The same work as the monitor's own reset(), without a subclass's override.
    virtual void clearMonitoring();

    // Orders the stored events by sample time, earliest first; events of
    // equal time keep their order.
    virtual void sort();

    // The running-note and sustain bookkeeping for one event, kept by
    // reference when it is a note. Takes the monitor's order like its other
    // operations; a subclass that keeps its own uses trackEventsInPlace().
    void trackEvents(const std::shared_ptr<AUMIDIEventEx>& event);

    std::int64_t getRunningNotesCount() const;
    EventList getRunningNotes() const;

    // The sustain pedal of `channel` (0 to 15; false for any other value).
    bool isSustained(std::uint8_t channel) const;

    // Classifiers of a record's status byte (data[0]); pure, any thread.
    // A note is 0x80 to 0x9F; a note-on of velocity 0 counts as a note-off;
    // polyphonic key pressure is neither a note nor a controller.
    static bool isNote(const AUMIDIEvent& event) noexcept;
    static bool isNote(const AUMIDIEventEx& event) noexcept { return isNote(event.event()); }
    static bool isController(const AUMIDIEvent& event) noexcept;
    static bool isController(const AUMIDIEventEx& event) noexcept { return isController(event.event()); }
    static bool isController(const AUMIDIEvent& event, std::uint8_t controller) noexcept;
    static bool isController(const AUMIDIEventEx& event, std::uint8_t controller) noexcept {
        return isController(event.event(), controller);
    }

protected:
    // Room reserved, every pedal up. Subclasses set their own fields before
    // create() runs their reset().
    AUMIDIMonitor();

    // Runs `block` where the lists may be read and changed, and waits for
    // it: every public operation goes through here. The monitor runs it on
    // its queue. A subclass whose lists are also changed elsewhere (the
    // sequencer's render cycle) runs it under its own lock instead, so that
    // the monitor's operations and its own keep one order. Not for the
    // render thread.
    virtual void sync(const std::function<void()>& block) const { queue_.sync(block); }

    // The lists themselves, for subclasses. No queue is entered: the caller
    // keeps its own order with the monitor's operations (see sync()).
    EventList& inputList() noexcept { return inputList_; }
    EventList& runningNotes() noexcept { return runningNotes_; }
    // The pedal of each channel, on the same terms.
    std::array<bool, 16>& sustainFlags() noexcept { return isSustained_; }

    // The monitor's own reset() without entering its queue, for a subclass
    // that keeps its own order with the monitor's operations and may not
    // wait for the queue's thread (a render thread). No allocation.
    void clearMonitoringInPlace() noexcept { clearLists(); }

    // trackEvents() without entering the queue, on the same terms. Allocates
    // only when the running notes outgrow their room.
    void trackEventsInPlace(const std::shared_ptr<AUMIDIEventEx>& event);

private:
    // Runs `read` through sync() and hands back what it returned.
    template <typename Read>
    auto readInOrder(Read read) const {
        decltype(read()) result{};
        sync([&result, &read] { result = read(); });
        return result;
    }

    static bool isNoteOn(const AUMIDIEvent& event) noexcept;
    static bool isNoteOff(const AUMIDIEvent& event) noexcept;

    void clearLists();
    void addNote(const std::shared_ptr<AUMIDIEventEx>& event);
    void removeNote(const AUMIDIEventEx& event);

    EventList inputList_;
    std::atomic<bool> autoClear_{true};
    EventList runningNotes_;
    std::array<bool, 16> isSustained_{};
    mutable platform::dispatch::DispatchQueue queue_;  // last: its worker stops before the lists go
};

}  // namespace zov
