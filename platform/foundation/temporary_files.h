#pragma once

#include <string>

namespace platform::foundation {

// Files that are written under a temporary name beside their destination and
// renamed into place once they are whole. Should the process be ended by
// SIGTERM, SIGINT or SIGHUP while one is still being written, it is removed
// first, so the destination keeps what it held and nothing is left behind;
// this holds once the process has called removeTemporaryFilesOnTermination().
// Up to maxTemporaryFiles paths of up to maxTemporaryPathLength bytes are
// held at a time; one beyond that is written alike but left by a signal.
// Any thread; never from a signal handler.
inline constexpr int maxTemporaryFiles = 64;
inline constexpr int maxTemporaryPathLength = 4095;
// Holds the file open at `fd`, whose name is `path`. A signal removes
// `path` only while it is still that file: in a folder others may write,
// one of them may have put another file there meanwhile, the person's too.
// Gives the number to forget the file by, or -1 where it is not held.
int addTemporaryFile(const std::string& path, int fd);
// The file has been renamed into place or removed. -1 does nothing.
void forgetTemporaryFile(int file);

// Call early in main(). Installs a handler for SIGTERM, SIGINT and SIGHUP
// (a closed terminal) that removes the temporary files and ends the process
// by that signal. SIGXFSZ (a write past the file-size limit) and SIGPIPE (a
// write into a pipe no one reads any more) would end the process in the
// middle of a write and leave its file behind: they are caught and do
// nothing, so the write fails with EFBIG or EPIPE, as on a full disk, and
// its writer removes the file. It starts no thread, blocks no signal and
// ignores none, so programs the process starts get the signals as usual. A
// signal the process was started to ignore stays ignored.
void removeTemporaryFilesOnTermination();

}  // namespace platform::foundation
