/*
 * Renders a payload of raw bytes as text for the dumps: each text form is built afresh from data_,
 * and the dumps hand the lines to safeprint() one by one. length_ is printed as stored, so it can
 * differ from the number of bytes listed.
 */
#include "midi/model/user_events.h"

#include "common/log.h"
#include "common/text_extensions.h"
#include "midi/model/node_text.h"

#include <cstdio>

namespace zov {

std::string UserEvent::toHex() const {
    std::string text;
    for (const std::uint8_t byte : data_) {
        // Two hex digits and the closing NUL need three chars.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%2X", static_cast<unsigned>(byte));
        text += hex;
        text += ' ';
    }
    return text;
}

std::string UserEvent::toText() const { return byteCharacters(data_); }

void UserEvent::setData(std::uint32_t /*len*/, const std::vector<std::uint8_t>& dat) {
    // On a used node the bytes add up: 2 bytes, then 3, leave 5 and a `length` of 5.
    data_.insert(data_.end(), dat.begin(), dat.end());
    length_ = static_cast<std::uint32_t>(data_.size());
}

std::string UserEvent::dataText() const { return describeList(data_, decimal); }

void UserEvent::dumpout() const {
    EventNode::dumpout();
    safeprint(dumpLine("\t\t", "length", std::to_string(length_)));
    safeprint(dumpLine("\t\t", "data", dataText()));
    safeprint(dumpLine("\t\t", "hexadecimal", toHex()));
    safeprint(dumpLine("\t\t", "verbose", toText()));
}

void SystemExclusiveEvent::dumpout() const {
    safeprint(dumpLine("\t\t", "type", decimal(type_)));
    safeprint(dumpLine("\t\t", "length", std::to_string(length())));
    safeprint(dumpLine("\t\t", "data", dataText()));
    safeprint(dumpLine("\t\t", "hexadecimal", toHex()));
}

}  // namespace zov
