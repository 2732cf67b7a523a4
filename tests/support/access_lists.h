#pragma once

#include <filesystem>
#include <string>

namespace zov::test {

// Access lists (POSIX ACLs) for tests of what a file passes on: set with
// setfacl (Debian package acl), as a person sets them.

// Adds `entries`, in setfacl's form ("u:65533:r,g::-,o::-"), to the access
// list of `path`, or with `asDefault` to its default list (a folder's, which
// new items in it take). Empty when done; else why not, for a test to skip
// with: no setfacl, or a file system that keeps no lists.
std::string addToAccessList(const std::filesystem::path& path, const std::string& entries, bool asDefault = false);

// The access list of `path` as its file system keeps it (the bytes of its
// extended attribute "system.posix_acl_access"); empty when it has none.
std::string accessListBytes(const std::filesystem::path& path);

}  // namespace zov::test
