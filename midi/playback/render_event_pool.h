#pragma once

#include "platform/audiounit/render_event.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zov {

// A render-event list built in records allocated once, for the render
// thread: each append fills the next free record and links it behind the
// last, and clear() hands every record back at once. The list a cycle
// returns therefore stays valid until the owner clears the pool at the start
// of its next cycle. A full pool refuses further records; what its owner
// could not append waits with the owner.
class RenderEventPool {
public:
    // Allocates `capacity` records; not on the render thread.
    explicit RenderEventPool(std::size_t capacity);
    RenderEventPool(const RenderEventPool&) = delete;
    RenderEventPool& operator=(const RenderEventPool&) = delete;

    // Appends a copy of `event` (its three inline data bytes) at `time`, as
    // the new last record; false when the pool is full. No allocation.
    bool append(const platform::audiounit::AUMIDIEvent& event, platform::audiounit::AUEventSampleTime time) noexcept;

    // The first record, or null while the list is empty.
    platform::audiounit::AURenderEvent* head() noexcept { return size_ == 0 ? nullptr : &records_[0]; }

    // Forgets the list; its records are free for the next one.
    void clear() noexcept { size_ = 0; }

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool full() const noexcept { return size_ == capacity_; }

private:
    std::size_t capacity_;
    std::unique_ptr<platform::audiounit::AURenderEvent[]> records_;
    std::size_t size_ = 0;
};

}  // namespace zov
