#pragma once

#include "platform/foundation/file_descriptor.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::foundation {

// Opens the entry `name` of the folder open at `folder` (AT_FDCWD: `name` a
// path) to be read, where it is a regular file itself: never what a
// symbolic link there leads to, and never anything else, as a device may act
// on being opened (a tape rewinds) and a pipe holds or feeds its other end.
// It is held without being opened first, and opened only once it is known
// to be a regular file, that very item; `status`, where given, is its
// status. Not open otherwise, with
// errno set: ELOOP for a link, EISDIR for a folder, EINVAL for anything
// else, ESTALE for an item put at the name meanwhile. Any thread; blocking
// I/O.
FileDescriptor openRegularFile(int folder, const std::string& name, struct stat* status = nullptr);

// What the entry of mode `mode` is, for a person: "a file", "a folder",
// "a symbolic link", "a pipe", "a device" or "a socket".
const char* entryKindName(mode_t mode);

}  // namespace platform::foundation
