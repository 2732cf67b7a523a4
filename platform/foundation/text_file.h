#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

#include <cstddef>
#include <optional>
#include <string>

namespace platform::foundation {

enum class StringEncoding { utf8, isoLatin1 };

// The text of the regular file at `url`, UTF-8 out, with the encoding
// detected as the platform does for plain text: UTF-8 when the bytes are
// valid UTF-8 (a leading byte-order mark is dropped), ISO Latin 1
// otherwise, where every byte is a character. Fails as contentsOfFile()
// does: folders, pipes, devices, and files above `maximumSize`. Any thread;
// blocking I/O.
std::optional<std::string> stringWithContentsOfFile(const URL& url, std::size_t maximumSize,
                                                    StringEncoding* usedEncoding = nullptr,
                                                    Error* error = nullptr);

}  // namespace platform::foundation
