/*
 * Builds a cycle's events in a contiguous vector of record-sized slots, with a second vector
 * holding the slot index where each record starts. The add functions go through append(), which
 * claims zeroed slots and returns the first to be filled in. Indices are kept because growing the
 * vector can move the records. The links are therefore written only by head(), to be called after
 * the last add.
 */
#include "platform/audiounit/render_event_list.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::audiounit {

namespace {

// Slots a record needs so that `messageBytes` bytes fit from data[0] on.
std::size_t slotsFor(std::size_t messageBytes) {
    // With data at byte 21 of a 296-byte record, 275 message bytes give 296 and one slot; 276 give
    // 297, rounded up to two.
    const std::size_t bytes = kMIDIDataOffset + messageBytes;
    return std::max<std::size_t>(1, (bytes + sizeof(AURenderEvent) - 1) / sizeof(AURenderEvent));
}

}  // namespace

void RenderEventList::reserve(std::size_t records, std::size_t messageBytes) {
    starts_.reserve(records);
    slots_.reserve(records + slotsFor(messageBytes));
}

void RenderEventList::clear() noexcept {
    slots_.clear();
    starts_.clear();
}

AURenderEvent& RenderEventList::append(std::size_t messageBytes) {
    const std::size_t first = slots_.size();
    slots_.resize(first + slotsFor(messageBytes));
    // Fields the add functions leave alone, next and the reserved bytes among them, read as zero.
    std::memset(static_cast<void*>(&slots_[first]), 0,
                (slots_.size() - first) * sizeof(AURenderEvent));
    starts_.push_back(first);
    return slots_[first];
}

std::size_t RenderEventList::addMIDI(AUEventSampleTime time, std::span<const std::uint8_t> message,
                                     std::uint8_t cable, AURenderEventType type) {
    // Cut before append(), so the slots claimed match the 16-bit length field: at most 65535 + 21
    // bytes, or 222 slots.
    const std::size_t length =
        std::min<std::size_t>(message.size(), std::numeric_limits<std::uint16_t>::max());
    AURenderEvent& record = append(length);
    record.MIDI.eventSampleTime = time;
    record.MIDI.eventType = type;
    record.MIDI.length = static_cast<std::uint16_t>(length);
    record.MIDI.cable = cable;
    // An empty span may carry a null pointer, which memcpy must not get even for zero bytes.
    if (length > 0) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + kMIDIDataOffset, message.data(), length);
    }
    return starts_.size() - 1;
}

std::size_t RenderEventList::addMIDI(AUEventSampleTime time, std::initializer_list<std::uint8_t> message,
                                     std::uint8_t cable, AURenderEventType type) {
    return addMIDI(time, std::span<const std::uint8_t>(message.begin(), message.size()), cable, type);
}

std::size_t RenderEventList::addParameter(AUEventSampleTime time, std::uint64_t address, float value) {
    AURenderEvent& record = append(0);
    record.parameter.eventSampleTime = time;
    record.parameter.eventType = AURenderEventParameter;
    record.parameter.parameterAddress = address;
    record.parameter.value = value;
    return starts_.size() - 1;
}

std::size_t RenderEventList::addParameterRamp(AUEventSampleTime time, std::uint64_t address, float value,
                                              std::uint32_t rampDurationSampleFrames) {
    AURenderEvent& record = append(0);
    record.parameter.eventSampleTime = time;
    record.parameter.eventType = AURenderEventParameterRamp;
    record.parameter.rampDurationSampleFrames = rampDurationSampleFrames;
    record.parameter.parameterAddress = address;
    record.parameter.value = value;
    return starts_.size() - 1;
}

AURenderEvent& RenderEventList::operator[](std::size_t index) { return slots_.at(starts_.at(index)); }

const AURenderEvent& RenderEventList::operator[](std::size_t index) const {
    return slots_.at(starts_.at(index));
}

const AURenderEvent* RenderEventList::head() noexcept {
    if (starts_.empty()) {
        return nullptr;
    }
    // Going by starts_ steps over the continuation slots of long messages, whose bytes a link
    // would overwrite.
    for (std::size_t i = 0; i + 1 < starts_.size(); ++i) {
        slots_[starts_[i]].head.next = &slots_[starts_[i + 1]];
    }
    slots_[starts_.back()].head.next = nullptr;
    return &slots_[starts_.front()];
}

}  // namespace platform::audiounit
