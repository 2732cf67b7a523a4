#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::plist {

// The bytes that the text of a data element of an XML property list
// spells in Base64 (RFC 4648, the standard alphabet). Line breaks, blanks
// and any other character outside the alphabet are passed over, as the
// format's readers pass them over; the last group ends in '=' padding where
// it holds fewer than three bytes. nullopt where the characters make no
// whole groups, or where the alphabet's characters follow the padding.
// Linear time. Any thread.
std::optional<std::vector<std::uint8_t>> bytesFromBase64(std::string_view text);

}  // namespace platform::plist
