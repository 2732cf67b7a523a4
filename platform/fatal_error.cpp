#include "platform/fatal_error.h"

#include "platform/line_sink.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void fatalError(std::string_view message) {
    printLine(message);
    // The line sink may be a capture that dies with the process; standard
    // error always shows why the process ended.
    std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform
