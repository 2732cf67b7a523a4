/*
 * Stores meta payloads and decodes the sequence number, channel prefix and port from them. Setters
 * pass through replacePayload, which keeps the length equal to the byte count; getters ask
 * payloadHolds before indexing, so a payload that is too short yields 0 and a log line.
 */
#include "midi/model/meta_events.h"

#include "common/log.h"
#include "midi/model/node_text.h"

namespace zov {

MetaEvent::MetaEvent(std::uint8_t type, std::uint32_t nominalLength) : type_(type) {
    setStatusMask(0);
    setLength(nominalLength);
}

void MetaEvent::replacePayload(const std::vector<std::uint8_t>& bytes) {
    data() = bytes;
    setLength(static_cast<std::uint32_t>(bytes.size()));
}

// Tests the bytes really present rather than the length, which a default-constructed node already
// sets to its nominal value while the payload is still empty.
bool MetaEvent::payloadHolds(std::size_t count, std::string_view kind) const {
    if (data().size() >= count) {
        return true;
    }
    safeprint("Fehler: Das " + std::string(kind) + " Event ist nicht initialisiert.");
    return false;
}

MetaSequenceNumberEvent::MetaSequenceNumberEvent(double position, std::uint16_t number)
    : MetaSequenceNumberEvent() {
    setPosition(position);
    setSequenceNumber(number);
}

std::uint16_t MetaSequenceNumberEvent::getSequenceNumber() const {
    if (!payloadHolds(2, "Sequenznummer")) {
        return 0;
    }
    return static_cast<std::uint16_t>(data()[0] << 8 | data()[1]);
}

void MetaSequenceNumberEvent::setSequenceNumber(std::uint16_t number) {
    // The byte order must match getSequenceNumber: 258 is stored as 01 02 and read back as 1 * 256
    // + 2.
    replacePayload({static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number & 0xFF)});
}

void MetaSequenceNumberEvent::dumpout() const {
    MetaEvent::dumpout();
    safeprint(dumpLine("\t\t", "number", std::to_string(getSequenceNumber())));
}

MetaChannelPrefixEvent::MetaChannelPrefixEvent(double position, std::uint8_t value) : MetaChannelPrefixEvent() {
    setPosition(position);
    setPrefix(value);
}

std::uint8_t MetaChannelPrefixEvent::getPrefix() const { return payloadHolds(1, "Prefix") ? data()[0] : 0; }

MetaMidiPortEvent::MetaMidiPortEvent(double position, std::uint8_t value) : MetaMidiPortEvent() {
    setPosition(position);
    setPort(value);
}

std::uint8_t MetaMidiPortEvent::getPort() const { return payloadHolds(1, "Prefix") ? data()[0] : 0; }

}  // namespace zov
