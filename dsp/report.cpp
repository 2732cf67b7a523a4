#include "dsp/report.h"

#include <locale.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace dsp {

namespace {

// Numbers are printed with a decimal point whatever locale the host set for
// the process or the thread. The "C" locale is built into the C library:
// made at load, so that no report allocates or waits for it.
const locale_t kNumbersInC = ::newlocale(LC_ALL_MASK, "C", nullptr);

}  // namespace

void report(const char* format, ...) noexcept {
    char line[512];
    va_list args;
    va_start(args, format);
    // For this thread alone, and given back at once.
    const locale_t previous = kNumbersInC != nullptr ? ::uselocale(kNumbersInC) : nullptr;
    const int length = std::vsnprintf(line, sizeof line, format, args);
    if (previous != nullptr) {
        ::uselocale(previous);
    }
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
