#pragma once

#include "platform/audiounit/audio_buffer_list.h"
#include "platform/audiounit/av_audio_format.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::audiounit {

enum class AUAudioUnitBusType : std::int64_t { input = 1, output = 2 };
// "input" or "output".
std::string description(AUAudioUnitBusType type);

// One input or output bus of an audio unit: its format and its state.
// Formats are standard; a bus refuses other formats, formats wider than its
// maximum channel count, and any change while its unit's render resources
// are allocated.
//
// Host threads only, except isEnabled, which a render block may read.
class AUAudioUnitBus {
public:
    // Throws OSStatusError(kAudioUnitErr_FormatNotSupported) for a format
    // that is not standard.
    explicit AUAudioUnitBus(const AVAudioFormat& format);

    AUAudioUnitBus(const AUAudioUnitBus&) = delete;
    AUAudioUnitBus& operator=(const AUAudioUnitBus&) = delete;

    const AVAudioFormat& format() const { return format_; }
    // Throws OSStatusError: kAudioUnitErr_FormatNotSupported for a format
    // that is not standard or has more channels than maximumChannelCount,
    // kAudioUnitErr_Initialized while the owner's render resources are
    // allocated. A refused format leaves the bus as it was.
    void setFormat(const AVAudioFormat& format);

    bool isEnabled() const noexcept { return enabled_.load(std::memory_order_relaxed); }
    void setEnabled(bool enabled) noexcept { enabled_.store(enabled, std::memory_order_relaxed); }

    std::uint32_t maximumChannelCount() const { return maximum_channel_count_; }
    void setMaximumChannelCount(std::uint32_t count) { maximum_channel_count_ = count; }

    std::optional<std::string> name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }

    // Position and kind within the bus array that holds the bus.
    std::size_t index() const { return index_; }
    AUAudioUnitBusType busType() const { return bus_type_; }

    bool shouldAllocateBuffer() const { return should_allocate_buffer_; }
    void setShouldAllocateBuffer(bool allocate) { should_allocate_buffer_ = allocate; }

    // Seconds of latency the host's context adds on this bus.
    double contextPresentationLatency() const { return context_presentation_latency_s_; }
    void setContextPresentationLatency(double seconds) { context_presentation_latency_s_ = seconds; }

private:
    friend class AUAudioUnit;
    friend class AUAudioUnitBusArray;

    AVAudioFormat format_;
    std::atomic<bool> enabled_{true};
    std::uint32_t maximum_channel_count_ = kAudioBufferListCapacity;
    std::optional<std::string> name_;
    std::size_t index_ = 0;
    AUAudioUnitBusType bus_type_ = AUAudioUnitBusType::input;
    bool should_allocate_buffer_ = true;
    double context_presentation_latency_s_ = 0.0;
    bool format_locked_ = false;  // the owner's render resources are allocated
};

}  // namespace platform::audiounit
