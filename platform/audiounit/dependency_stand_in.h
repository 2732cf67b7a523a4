#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::audiounit {

// A module opened from a copy in memory is known to the dynamic loader by
// the copy's name (/proc/<pid>/fd/N), and the loader takes that name's
// folder for the module's $ORIGIN: a module that finds the libraries it
// needs beside it through $ORIGIN (in its RPATH, its RUNPATH or a needed
// name) would be looked for in /proc/<pid>/fd, and refused.
//
// The stand-in is a library of no code of its own that needs what the
// module needs and searches where the module searches, with $ORIGIN
// written out as `folder`, the folder the module's own path names. Opened
// just before the module, it has the dynamic loader find and load the
// module's libraries, by its own rules (LD_LIBRARY_PATH, RPATH and RUNPATH
// in their order, the cache, the system's folders, noexec mounts refused),
// as opening the module's own path would; opening the module then finds
// them loaded, under the names it asks for.
//
// `module` is the module's whole file, a checked shared library of this
// machine (sharedObjectFault). Gives the stand-in's file, or nothing when
// the module names no $ORIGIN (nothing to stand in for), when its dynamic
// section cannot be read (the dynamic loader says why when it opens the
// module) or asks for more text than a module's libraries ever take (a
// megabyte), or in a process that runs with raised privileges, where the
// dynamic loader does not follow $ORIGIN either. Any thread; no I/O.
std::optional<std::vector<std::uint8_t>> dependencyStandIn(std::span<const std::uint8_t> module,
                                                           const std::string& folder);

}  // namespace platform::audiounit
