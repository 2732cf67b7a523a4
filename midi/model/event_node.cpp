/*
 * Prints the fields common to all event nodes and derives the status byte from the kind's status
 * value and the channel.
 */
#include "midi/model/event_node.h"

#include "common/log.h"
#include "common/text_extensions.h"
#include "midi/model/node_text.h"
#include "midi/model/pattern_node.h"
#include "midi/model/track_node.h"

#include <cstdio>

namespace zov {

std::string EventNode::toHex(std::uint8_t value) const {
    char text[8];
    // Four characters and the terminator fit the buffer for every byte value.
    std::snprintf(text, sizeof text, "0x%2X", static_cast<unsigned>(value));
    return text;
}

void EventNode::dumpout() const {
    safeprint(dumpLine("\t\t", "pattern", referenceText(pattern())));
    safeprint(dumpLine("\t\t", "track", referenceText(track())));
    safeprint(dumpLine("\t\t", "uid", std::to_string(uid_)));
    safeprint(dumpLine("\t\t", "status mask", decimal(statusMask_)));
    safeprint(dumpLine("\t\t", "status byte", decimal(getStausByte())));
    safeprint(dumpLine("\t\t", "position", describe(position_)));
    safeprint(dumpLine("\t\t", "channel", decimal(channel_)));
}

// With a mask of 0x90, channel 3 gives 0x93, but channel 16 carries into the upper half and gives
// 0xA0.
std::uint8_t EventNode::getStausByte() const { return static_cast<std::uint8_t>(statusMask_ + channel_); }

}  // namespace zov
