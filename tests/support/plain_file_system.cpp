/*
 * Makes chosen system calls fail with a set error number, so a process meets file systems poorer
 * than the real one. Each function fills its own SystemCallFilter and returns what install()
 * answers.
 */
#include "tests/support/plain_file_system.h"

#include "tests/support/system_call_filter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>

namespace zov::test {

namespace {

// The flag that O_TMPFILE adds to O_DIRECTORY.
constexpr unsigned kUnnamed = O_TMPFILE & ~O_DIRECTORY;

}  // namespace

bool restrictToPlainFileSystems() {
    SystemCallFilter filter;
    // Argument 2, counted from 0, holds openat's flags. The mask leaves out O_DIRECTORY, which
    // O_TMPFILE contains, so that folders can still be opened.
    filter.refuseFlags(SYS_openat, 2, kUnnamed, EOPNOTSUPP);
#ifdef SYS_open
    filter.refuseFlags(SYS_open, 1, kUnnamed, EOPNOTSUPP);
#endif
    // The mask covers every flag; a renameat2 with flags 0 is a plain rename and passes.
    filter.refuseFlags(SYS_renameat2, 4, ~0u, EINVAL);
    filter.refuse(SYS_linkat, EPERM);
#ifdef SYS_link
    filter.refuse(SYS_link, EPERM);
#endif
    return filter.install();
}

bool refusePermissionChanges() {
    SystemCallFilter filter;
    for (const long call : {long{SYS_fchmod}, long{SYS_fchmodat}, long{SYS_fchown}, long{SYS_fchownat}}) {
        filter.refuse(call, EPERM);
    }
#ifdef SYS_chmod
    // Newer architectures such as arm64 have only the calls above, hence the guard.
    for (const long call : {long{SYS_chmod}, long{SYS_chown}, long{SYS_lchown}}) {
        filter.refuse(call, EPERM);
    }
#endif
    return filter.install();
}

bool refuseExtendedAttributeChanges() {
    SystemCallFilter filter;
    for (const long call : {long{SYS_setxattr}, long{SYS_lsetxattr}, long{SYS_fsetxattr}, long{SYS_removexattr},
                            long{SYS_lremovexattr}, long{SYS_fremovexattr}}) {
        filter.refuse(call, EOPNOTSUPP);
    }
    return filter.install();
}

}  // namespace zov::test
