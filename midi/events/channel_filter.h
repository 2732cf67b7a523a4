#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace zov {

// The mute and solo state of the sixteen MIDI channels: the set of channels
// whose events pass. Base of the render-list sorter, mixer and splitter,
// which ask filters() for every channel message they meet. Channels above 15
// never pass and are ignored by every change.
//
// No lock: the owner serialises changes with the processing that reads them.
// Nothing allocates, so every operation may run on the render thread.
class ChannelFilter {
public:
    // A new filter of class T, its reset() run once construction is
    // complete, so a subclass's override takes part. All channels pass.
    template <typename T = ChannelFilter, typename... Args>
    static std::unique_ptr<T> create(Args&&... args) {
        std::unique_ptr<T> filter(new T(std::forward<Args>(args)...));
        filter->reset();
        return filter;
    }

    virtual ~ChannelFilter() = default;
    ChannelFilter(const ChannelFilter&) = delete;
    ChannelFilter& operator=(const ChannelFilter&) = delete;

    // Lets all sixteen channels pass.
    virtual void reset();

    // True when the channel's events are dropped (it is not in the set).
    virtual bool filters(std::uint8_t channel) const noexcept;

    // Only `channel` passes.
    virtual void solo(std::uint8_t channel) noexcept;
    virtual void mute(std::uint8_t channel) noexcept;
    virtual void unmute(std::uint8_t channel) noexcept;

    // All sixteen channels pass, like the filter's own reset(), but a
    // subclass's reset() does not run.
    virtual void unmuteAll() noexcept;
    virtual void muteAll() noexcept;

protected:
    ChannelFilter() = default;

private:
    static constexpr std::uint16_t kAllChannels = 0xFFFF;
    static std::uint16_t bit(std::uint8_t channel) noexcept {
        return static_cast<std::uint16_t>(1u << channel);
    }

    std::uint16_t channels_ = kAllChannels;  // bit n set: channel n passes
};

}  // namespace zov
