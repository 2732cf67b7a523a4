#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Walks UTF-8 text code point by code point, handing each to `accept`.
// False at the first malformed sequence (a stray or missing continuation
// byte, a cut-off sequence, an overlong form, a surrogate, a value beyond
// U+10FFFF) or at the first code point `accept` refuses.
template <typename Accept>
bool eachUtf8CodePoint(std::string_view text, Accept accept) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::uint32_t code = 0;
        std::size_t length = 0;
        if (byte < 0x80) {
            code = byte;
            length = 1;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            code = byte & 0x1Fu;
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            code = byte & 0x0Fu;
            length = 3;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            code = byte & 0x07u;
            length = 4;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        if (overlong || surrogate || code > 0x10FFFF || !accept(code)) {
            return false;
        }
        i += length;
    }
    return true;
}

inline bool isValidUtf8(std::string_view text) {
    return eachUtf8CodePoint(text, [](std::uint32_t) { return true; });
}

}  // namespace platform
