/*
 * Reads a whole file through contentsOfFile() and gives its bytes as UTF-8 text: as they are where
 * they already form valid UTF-8, otherwise widened byte by byte from Latin 1, a step that has no
 * failure of its own.
 */
#include "platform/foundation/text_file.h"

#include "platform/foundation/data_file.h"
#include "platform/utf8.h"

#include <string_view>

namespace platform::foundation {

std::optional<std::string> stringWithContentsOfFile(const URL& url, std::size_t maximumSize,
                                                    StringEncoding* usedEncoding, Error* error) {
    const auto bytes = contentsOfFile(url, maximumSize, error);
    // `*usedEncoding` keeps its old value on this path.
    if (!bytes) {
        return std::nullopt;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (isValidUtf8(text)) {
        if (text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        if (usedEncoding != nullptr) {
            *usedEncoding = StringEncoding::utf8;
        }
        return std::string(text);
    }
    // Latin 1 bytes are the first 256 code points.
    std::string decoded;
    decoded.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            decoded.push_back(c);
        } else {
            // 0xE9 becomes 0xC3 0xA9: its top two bits go into the lead byte, its low six into the
            // second.
            decoded.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            decoded.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    if (usedEncoding != nullptr) {
        *usedEncoding = StringEncoding::isoLatin1;
    }
    return decoded;
}

}  // namespace platform::foundation
