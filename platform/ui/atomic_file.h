#pragma once

// Internal to the UI layer: how its renderers put files on disk.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ui {

// Writes `bytes` over `path` through foundation::writeAtomically, so a reader
// never sees half a file. False, with a readable reason in `error`, when it
// fails; nothing is left behind.
bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         std::string* error);

}  // namespace platform::ui
