#include "dsp/report.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace dsp {

void report(const char* format, ...) noexcept {
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length <= 0) {
        return;
    }
    const auto size = static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length)
                                                                       : sizeof line - 1;
    // A failed write to standard error has nowhere else to go.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, size);
}

}  // namespace dsp
