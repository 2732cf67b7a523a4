/*
 * Runs setfacl to add entries to a path's access list, and reads a list back as the raw bytes of
 * an extended attribute.
 */
#include "tests/support/access_lists.h"

#include "tests/support/run_program.h"

#include <sys/types.h>
#include <sys/xattr.h>

namespace zov::test {

std::string addToAccessList(const std::filesystem::path& path, const std::string& entries, bool asDefault) {
    const auto run = runProgram(std::string("setfacl ") + (asDefault ? "-d " : "") + "-m '" + entries + "' '" +
                                path.string() + "'");
    if (run.status == 0) {
        return {};
    }
    // 127 is the shell's status for a command it cannot find; other failures are put down to the
    // file system.
    return run.status == 127 ? "setfacl is not installed (Debian package acl)"
                             : "the file system takes no access list: " + run.output;
}

std::string accessListBytes(const std::filesystem::path& path) {
    std::string bytes(1024, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    // A failed read returns -1, which gives an empty string.
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return bytes;
}

}  // namespace zov::test
