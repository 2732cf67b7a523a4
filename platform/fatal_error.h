#pragma once

#include <string_view>

namespace platform {

// Ends the process the way the platform's fatal error does: prints `message`
// as one line through the line sink, then aborts. Tests catch it as a death
// with that text on standard error too. Never for the render thread.
[[noreturn]] void fatalError(std::string_view message);

}  // namespace platform
