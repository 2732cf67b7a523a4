#pragma once

// Internal to the UI layer: how its renderers put files on disk.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ui {

// Writes `bytes` to a temporary file in the destination's folder and renames
// it over `path`, so a reader never sees half a file. False, with a
// readable reason in `error`, when any step fails; nothing is left behind.
bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         std::string* error);

}  // namespace platform::ui
