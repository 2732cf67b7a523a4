/*
 * Looks up a file extension's MIME type by a linear search of a small fixed table of lowercase
 * names, with a generic binary type as the fallback.
 */
#include "platform/foundation/url_response.h"

#include "platform/ascii.h"

#include <array>
#include <utility>

namespace platform::foundation {

std::string mimeTypeForPathExtension(const std::string& extension) {
    const std::string lower = asciiLowercased(extension);
    static constexpr std::array<std::pair<const char*, const char*>, 14> types{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"txt", "text/plain"},
        {"css", "text/css"},
        {"js", "text/javascript"},
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"json", "application/json"},
        {"xml", "application/xml"},
        {"zip", "application/zip"},
    }};
    for (const auto& [ext, type] : types) {
        // The whole text is compared, without the dot: "JPG" arrives here as "jpg" and matches,
        // while ".jpg" falls through to the fallback.
        if (lower == ext) {
            return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace platform::foundation
