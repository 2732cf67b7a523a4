#pragma once

#include <string>

namespace platform::foundation {

// Files that are written under a temporary name beside their destination and
// renamed into place once they are whole. Should the process be ended by
// SIGTERM or SIGINT while one is still being written, it is removed first,
// so the destination keeps what it held and nothing is left behind; this
// holds once the process has called removeTemporaryFilesOnTermination().
// Any thread.
void addTemporaryFile(const std::string& path);
// The file has been renamed into place or removed.
void forgetTemporaryFile(const std::string& path);

// Call first in main(), before any thread starts: SIGTERM and SIGINT are
// blocked in the calling thread and in every thread started from it, and a
// thread of their own waits for them. When one comes, it removes the
// temporary files and ends the process by that signal. A signal the process
// was started to ignore stays ignored. (Programs the process starts inherit
// the blocked signals: unblock them in the child.)
void removeTemporaryFilesOnTermination();

}  // namespace platform::foundation
