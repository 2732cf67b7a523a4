/*
 * Fills a packet from a byte array, keeping the first four bytes: six bytes in give length 4.
 */
#include "midi/model/record_wrappers.h"

#include <algorithm>

namespace zov {

MyMIDIPacket::MyMIDIPacket(const std::vector<std::uint8_t>& data) {
    const std::size_t count = std::min(data.size(), ext.data.size());
    std::copy_n(data.begin(), count, ext.data.begin());
    ext.length = static_cast<std::uint16_t>(count);
}

}  // namespace zov
