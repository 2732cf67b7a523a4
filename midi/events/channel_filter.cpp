/*
 * Keeps the passing channels as a sixteen-bit set that solo, mute and unmute edit and filters()
 * tests.
 */
#include "midi/events/channel_filter.h"

namespace zov {

namespace {
constexpr std::uint8_t kLastChannel = 15;
}

void ChannelFilter::reset() { channels_ = kAllChannels; }

bool ChannelFilter::filters(std::uint8_t channel) const noexcept {
    // The range test comes first, so bit() never shifts by more than 15.
    return channel > kLastChannel || (channels_ & bit(channel)) == 0;
}

void ChannelFilter::solo(std::uint8_t channel) noexcept {
    if (channel <= kLastChannel) {
        // Replaces the whole set, so earlier mutes and solos are lost: solo(3) leaves 0x0008.
        channels_ = bit(channel);
    }
}

void ChannelFilter::mute(std::uint8_t channel) noexcept {
    if (channel <= kLastChannel) {
        channels_ = static_cast<std::uint16_t>(channels_ & ~bit(channel));
    }
}

void ChannelFilter::unmute(std::uint8_t channel) noexcept {
    if (channel <= kLastChannel) {
        channels_ = static_cast<std::uint16_t>(channels_ | bit(channel));
    }
}

void ChannelFilter::unmuteAll() noexcept { channels_ = kAllChannels; }

void ChannelFilter::muteAll() noexcept { channels_ = 0; }

}  // namespace zov
