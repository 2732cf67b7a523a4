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
// Done from the load of the platform's library on, so that it comes after
// the end of everything the product's libraries and programs hold (their
// statics are destroyed first). Later calls do nothing.
void reportOutputErrorsAtExit();

}  // namespace platform
