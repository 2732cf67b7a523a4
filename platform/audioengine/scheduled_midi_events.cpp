/*
 * Queues timed MIDI messages between renders and hands those that are due to a unit's render
 * block. Posting converts a message's offset to the unit's rate and sorts it into the current set;
 * taking splits that set at the frame count, builds the event list from the near part and carries
 * the rest into the other set, which then becomes current.
 */
#include "platform/audioengine/scheduled_midi_events.h"

#include <algorithm>
#include <cmath>

namespace platform::audioengine {

using namespace platform::audiounit;

namespace {

// Record slots a message of `length` bytes takes in a render event list.
std::size_t slotsFor(std::size_t length) noexcept {
    // Rounds up, so a message one byte too long for a single record counts as two.
    return std::max<std::size_t>(1, (kMIDIDataOffset + length + sizeof(AURenderEvent) - 1) / sizeof(AURenderEvent));
}

}  // namespace

void ScheduledMIDIEvents::reserve() {
    if (reserved_) {
        return;
    }
    // The sets swap roles, so each needs the full capacity.
    for (std::size_t set = 0; set < 2; ++set) {
        waiting_[set].reserve(kRecordSlots);
        bytes_[set].reserve(kMessageBytes);
    }
    list_.reserve(kRecordSlots);
    reserved_ = true;
}

bool ScheduledMIDIEvents::post(std::int64_t offset, double cycleRate, std::span<const std::uint8_t> message,
                               AURenderEventType type) noexcept {
    auto& waiting = waiting_[current_];
    auto& bytes = bytes_[current_];
    const std::size_t slots = slotsFor(message.size());
    // Checked before anything is stored, so the inserts below stay within the reserved capacity;
    // each message takes at least one slot, which bounds the waiting entries too.
    if (!reserved_ || message.empty() || slots_ + slots > kRecordSlots || bytes.size() + message.size() > kMessageBytes) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::int64_t due = std::max<std::int64_t>(offset, 0);
    if (sample_rate_ > 0.0 && cycleRate > 0.0 && cycleRate != sample_rate_) {
        // Offset 100 at 48000 Hz becomes 91 at 44100 Hz (91.875 rounded down).
        due = static_cast<std::int64_t>(std::floor(static_cast<double>(due) * sample_rate_ / cycleRate));
    }
    Waiting event{due, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint16_t>(message.size()), type};
    bytes.insert(bytes.end(), message.begin(), message.end());
    // Posts mostly come in time order: look for the place from the back.
    auto place = waiting.end();
    // Strictly greater, so events with equal times keep their posting order.
    while (place != waiting.begin() && (place - 1)->due > due) {
        --place;
    }
    waiting.insert(place, event);
    slots_ += slots;
    return true;
}

const AURenderEvent* ScheduledMIDIEvents::takeDue(AUEventSampleTime sampleTime, AUAudioFrameCount frames) noexcept {
    ++takes_;
    auto& waiting = waiting_[current_];
    if (waiting.empty()) {
        return nullptr;
    }
    const auto& bytes = bytes_[current_];
    auto& laterWaiting = waiting_[1 - current_];
    auto& laterBytes = bytes_[1 - current_];
    laterWaiting.clear();
    laterBytes.clear();
    list_.clear();
    slots_ = 0;
    for (const Waiting& event : waiting) {
        const std::span<const std::uint8_t> message(bytes.data() + event.offset, event.length);
        if (event.due < static_cast<std::int64_t>(frames)) {
            list_.addMIDI(sampleTime + event.due, message, 0, event.type);
        } else {
            // With 512 frames, an event due at 511 goes out now, while one due at 700 waits with
            // 188 left.
            laterWaiting.push_back({event.due - frames, static_cast<std::uint32_t>(laterBytes.size()), event.length, event.type});
            laterBytes.insert(laterBytes.end(), message.begin(), message.end());
            slots_ += slotsFor(event.length);
        }
    }
    waiting.clear();
    current_ = 1 - current_;
    return list_.head();
}

}  // namespace platform::audioengine
