#pragma once

#include <string_view>

namespace platform {

// Writes to standard output and standard error that never hold the
// process's end. A reader that lets a pipe fill up (or a terminal on hold)
// holds a write until it reads again, as it holds any write, and the thread
// held there holds what it locked on its way: the C library's lock of the
// stream it wrote through among them. Since Debian 13's C library, exit()
// takes the lock of every stream to flush it, and ended never while a
// thread was held so (Debian 12's flushed them unlocked). A write made
// here waits for room or for the process's exit, whichever comes first:
// once the process exits, what does not fit at once is left out.

// Writes `text` to descriptor `fd` (standard output or standard error),
// whole and in order, before it returns, waiting for room as any write
// does. What the descriptor takes no more (closed, its reader gone) is left
// out, as there is no one to tell; a write that fails otherwise (a full
// disk) leaves out the rest of `text` and is kept for firstWriteError().
// Any thread but a render thread.
void writeOutput(int fd, std::string_view text);

// The error (errno) of the first write through writeOutput() to standard
// output (`fd` 1) or standard error (2) that failed, other than for a
// reader gone or a descriptor closed; 0 where none failed. A child forked
// from the process starts with none.
int firstWriteError(int fd);

// From now on no write through writeOutput() waits, and those waiting give
// up. Done as the process exits (at exit, as registered by the first use
// here); code that writes at exit calls it before it writes.
void endOutputWaits();

}  // namespace platform
