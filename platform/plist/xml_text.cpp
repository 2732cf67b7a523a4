/*
 * Tests text one code point at a time against the ranges that keys and strings may hold.
 */
#include "platform/plist/xml_text.h"

#include "platform/utf8.h"

#include <cstdint>

namespace platform::plist {

bool isXmlText(std::string_view text) {
    return eachUtf8CodePoint(text, [](std::uint32_t code) {
        // Below 0x20 only tab, line feed and carriage return pass, so 0x0B fails; the gaps between
        // ranges shut out surrogates, 0xFFFE and 0xFFFF.
        return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
               (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    });
}

}  // namespace platform::plist
