#include "tests/support/plain_file_system.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <vector>

namespace zov::test {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArchitecture = 0;
#endif

// Offsets into struct seccomp_data; an argument's low half comes first on
// these little-endian machines.
constexpr unsigned kNumber = offsetof(seccomp_data, nr);
constexpr unsigned kArch = offsetof(seccomp_data, arch);
constexpr unsigned argument(unsigned index) {
    return offsetof(seccomp_data, args) + 8 * index;
}

// The flag that O_TMPFILE adds to O_DIRECTORY.
constexpr unsigned kUnnamed = O_TMPFILE & ~O_DIRECTORY;

sock_filter statement(unsigned short code, unsigned k) {
    return {code, 0, 0, k};
}
sock_filter jump(unsigned short code, unsigned k, unsigned char yes, unsigned char no) {
    return {code, yes, no, k};
}
unsigned fail(int error) {
    return SECCOMP_RET_ERRNO | static_cast<unsigned>(error);
}

// A filter of blocks, one per system call: each starts with the test of the
// call's number, which skips the block for any other call, and ends in a
// verdict on every path; a call no block takes goes through.
class Filter {
public:
    void refuse(long call, int error) { block(call, {statement(BPF_RET | BPF_K, fail(error))}); }
    // Refused when any of `flags` is set in the argument `index`.
    void refuseFlags(long call, unsigned index, unsigned flags, int error) {
        block(call,
              {statement(BPF_LD | BPF_W | BPF_ABS, argument(index)), jump(BPF_JMP | BPF_JSET | BPF_K, flags, 0, 1),
               statement(BPF_RET | BPF_K, fail(error)), statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)});
    }
    bool install() {
        std::vector<sock_filter> program = {
            statement(BPF_LD | BPF_W | BPF_ABS, kArch),
            jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
            statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        program.insert(program.end(), blocks_.begin(), blocks_.end());
        program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
    }

private:
    void block(long call, std::vector<sock_filter> body) {
        blocks_.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kNumber));
        blocks_.push_back(
            jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, static_cast<unsigned char>(body.size())));
        blocks_.insert(blocks_.end(), body.begin(), body.end());
    }

    std::vector<sock_filter> blocks_;
};

}  // namespace

bool restrictToPlainFileSystems() {
    if (kArchitecture == 0) {
        return false;
    }
    Filter filter;
    filter.refuseFlags(SYS_openat, 2, kUnnamed, EOPNOTSUPP);
#ifdef SYS_open
    filter.refuseFlags(SYS_open, 1, kUnnamed, EOPNOTSUPP);
#endif
    filter.refuseFlags(SYS_renameat2, 4, ~0u, EINVAL);
    filter.refuse(SYS_linkat, EPERM);
#ifdef SYS_link
    filter.refuse(SYS_link, EPERM);
#endif
    return filter.install();
}

bool refusePermissionChanges() {
    if (kArchitecture == 0) {
        return false;
    }
    Filter filter;
    for (const long call : {long{SYS_fchmod}, long{SYS_fchmodat}, long{SYS_fchown}, long{SYS_fchownat}}) {
        filter.refuse(call, EPERM);
    }
#ifdef SYS_chmod
    for (const long call : {long{SYS_chmod}, long{SYS_chown}, long{SYS_lchown}}) {
        filter.refuse(call, EPERM);
    }
#endif
    return filter.install();
}

}  // namespace zov::test
