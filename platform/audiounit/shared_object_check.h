#pragma once

#include <optional>
#include <string>

namespace platform::audiounit {

// Looks at a shared library's file before it is opened with dlopen. The
// dynamic loader maps a library's segments as the file's headers declare
// them and trusts that the file holds them: a library cut short maps pages
// past the end of the file, and the first touch of one kills the process
// with SIGBUS inside dlopen. This check reads only the headers, never the
// code, and answers why the file must not be opened, or nothing when it is
// a whole ELF shared object of this machine, class and byte order whose
// program headers, section headers and segments all lie within the file.
//
// What the loader itself refuses cleanly and in its own clear words
// (missing libraries, bad symbols) is left to it. Any thread; blocking I/O.
std::optional<std::string> sharedObjectFault(const std::string& path);
// The same for the file open as `fd`, which stays open.
std::optional<std::string> sharedObjectFault(int fd);

}  // namespace platform::audiounit
