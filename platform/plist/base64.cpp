/*
 * Decodes Base64 in one pass over the text: a table built at compile time maps each character to
 * its six bits, and every four of them fill a 24-bit group that yields three bytes. Padding is
 * only counted on the way and judged against the last group after the loop.
 */
#include "platform/plist/base64.h"

#include <array>

namespace platform::plist {

namespace {

constexpr std::uint8_t kNone = 0xFF;

constexpr std::array<std::uint8_t, 256> kSextets = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNone);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}();

}  // namespace

std::optional<std::vector<std::uint8_t>> bytesFromBase64(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // Accepted text has at least four characters for each group, so the bytes never outgrow this.
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int sextets = 0;  // of the group being read
    int padding = 0;
    for (const char c : text) {
        // Tested before the table, which has no entry for '=' and would have it passed over.
        if (c == '=') {
            ++padding;
            continue;
        }
        const std::uint8_t sextet = kSextets[static_cast<unsigned char>(c)];
        if (sextet == kNone) {
            continue;
        }
        if (padding > 0) {
            return std::nullopt;  // data after the end
        }
        // "TWFu" gives 19, 22, 5 and 46, together 0x4D616E.
        group = group << 6 | sextet;
        if (++sextets == 4) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            sextets = 0;
        }
    }
    // A last group of two or three characters holds one or two bytes, and
    // is padded to four.
    if (sextets == 0 ? padding != 0 : sextets == 1 || sextets + padding != 4) {
        // One character alone carries six bits, too few for a byte.
        return std::nullopt;
    }
    if (sextets >= 2) {
        // Moves a short group to the top of the 24 bits: for "TWE=", 0x13584 becomes 0x4D6100, of
        // which the upper two bytes are kept.
        group <<= 6 * (4 - sextets);
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (sextets == 3) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        }
    }
    return bytes;
}

}  // namespace platform::plist
