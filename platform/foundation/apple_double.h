#pragma once

#include <string>

namespace platform::foundation {

// Whether the item at `path` is the file a Mac writes beside another on a
// disk that cannot keep a file's extra data itself (a FAT stick, a network
// share): named "._" and the other file's name, and beginning with the
// four bytes 00 05 16 07 that its format starts with. It holds the Mac's
// data of that file (its Finder tags, its resource fork), no document of
// the person's, and the Mac looks for it there, so a listing leaves it out
// and leaves it as it is.
//
// The name alone says nothing: a preset the person named "._x" is a
// property list and stays theirs. Only a regular file is opened (see
// openRegularFile: never a link's target, a pipe or a device), and only its
// first four bytes are read. False where it cannot be read. Any thread;
// blocking I/O.
bool isAppleDoubleFile(const std::string& path);

}  // namespace platform::foundation
