#pragma once

#include <map>
#include <string>

namespace zov::bench {

// Runs every registered benchmark the way the side-by-side programs compare
// them: 7 repetitions of each, interleaved in random order so that a busy
// moment of the machine falls on every program alike, only the aggregates
// printed (flags on the command line override these). Returns each
// benchmark's median time per stereo frame in ns (its `frame` counter, see
// countFrames), by name.
std::map<std::string, double> runInterleavedMedians(int argc, char** argv);

// The median of `name` in `medians`; -1 when it did not run (no peer, or
// filtered out).
double medianOf(const std::map<std::string, double>& medians, const std::string& name);

// a / b, or -1 when either is missing.
double ratioOf(double a, double b);

// One right-aligned table cell `width` characters wide: `value` with
// `decimals` decimals, or "-" for a missing (negative) value.
void printCell(double value, int width, int decimals);

}  // namespace zov::bench
