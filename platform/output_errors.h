#pragma once

namespace platform {

// A program whose output could not be written says so as it ends, as the
// shell's own tools do, rather than end as if all was well: a write to
// standard output that failed (a full disk, an error of the device; see
// firstWriteError()), through the line sink or through the C library's
// stream (a tool's std::cout), is said on standard error in one line,
//   PROGRAM: write error on standard output: No space left on device
// and an exit status of 0 becomes 1. A failed write to standard error
// makes the status 1 alone, as there is nowhere left to say it. What the
// program made meanwhile (its sound, its pictures) stays as it is.
//
// Asked for by every program the project builds, in its first code
// (program_start.cpp), and done as the platform's library initialises, so
// that it comes after the end of everything the product's libraries and
// programs hold (their statics are destroyed first); asked for later, it is
// done at once. A process of someone else's that loads the platform (a
// host of the effect's module) does not ask: how it ends stays its own,
// its exit status, what it says and the files its streams still hold,
// which an exit status made 1 here would leave unwritten. A child forked
// from the process says only its own failures. Later calls do nothing.
void reportOutputErrorsAtExit();

}  // namespace platform
