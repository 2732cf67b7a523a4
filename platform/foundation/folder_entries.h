#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

// The names of the entries of the folder open at `folder` (any descriptor
// of it, one of O_PATH too), "." and ".." left out, read from its start
// through a description of their own: the position of `folder` stays where
// it was. None, with errno set, when the folder cannot be read, also when a
// read fails part way. Any thread; blocking I/O.
std::optional<std::vector<std::string>> entryNames(int folder);

}  // namespace platform::foundation
