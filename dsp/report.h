#pragma once

namespace dsp {

// Prints a printf-style line on the standard error stream: the library's
// only way of reporting. Formats into a fixed buffer on the stack and hands
// it to the stream in one write, so it neither allocates nor takes a lock
// (texts beyond 511 bytes are cut).
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...) noexcept;

}  // namespace dsp
