#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::foundation {

// Whole-file reads and atomic writes of bytes. Relative paths resolve against
// the default file manager's current folder. Any thread; blocking I/O.

// The bytes of the regular file at `url`. Fails for folders, pipes and
// devices (a pipe could block the caller for good) and, without reading
// further, for files larger than `maximumSize` (EFBIG).
std::optional<std::vector<std::uint8_t>> contentsOfFile(const URL& url, std::size_t maximumSize,
                                                        Error* error = nullptr);

// Writes `bytes` to a new file beside the target, flushes it to the disk and
// renames it over the target: readers see the old file or the new one,
// never a part. The folder must exist; on failure nothing is left behind.
// Only a regular file, or nothing, is replaced so; a device or a FIFO is
// written into as it is, and a folder or the like refused (see
// WriteDestination).
bool writeAtomically(const URL& url, std::span<const std::uint8_t> bytes, Error* error = nullptr);

}  // namespace platform::foundation
