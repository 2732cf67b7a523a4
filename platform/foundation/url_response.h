#pragma once

#include "platform/foundation/url.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::foundation {

// The metadata of an answer to a request: the location it came from (which
// may be missing), its MIME type and length, and for HTTP the status code.
struct URLResponse {
    std::optional<URL> url;
    std::string mimeType;
    std::int64_t expectedContentLength = -1;  // -1: unknown
    // Present only for an HTTP (or HTTPS) response.
    std::optional<int> httpStatusCode;

    bool isHTTP() const { return httpStatusCode.has_value(); }
};

// The MIME type the platform gives a file by its extension ("pdf" →
// "application/pdf", "html" → "text/html", unknown →
// "application/octet-stream"); the case of the extension does not matter.
std::string mimeTypeForPathExtension(const std::string& extension);

}  // namespace platform::foundation
