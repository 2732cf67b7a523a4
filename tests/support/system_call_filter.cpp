#include "tests/support/system_call_filter.h"

#include <cstddef>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

sock_filter statement(unsigned short code, unsigned k) {
    return {code, 0, 0, k};
}
sock_filter jump(unsigned short code, unsigned k, unsigned char yes, unsigned char no) {
    return {code, yes, no, k};
}
unsigned fail(int error) {
    return SECCOMP_RET_ERRNO | static_cast<unsigned>(error);
}

}  // namespace

bool SystemCallFilter::knowsThisMachine() { return kArchitecture != 0; }

void SystemCallFilter::refuse(long call, int error) { block(call, {statement(BPF_RET | BPF_K, fail(error))}); }

void SystemCallFilter::refuseFlags(long call, unsigned index, unsigned flags, int error) {
    block(call,
          {statement(BPF_LD | BPF_W | BPF_ABS, argument(index)), jump(BPF_JMP | BPF_JSET | BPF_K, flags, 0, 1),
           statement(BPF_RET | BPF_K, fail(error)), statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)});
}

void SystemCallFilter::tell(long call) { block(call, {statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF)}); }

std::vector<sock_filter> SystemCallFilter::program() const {
    std::vector<sock_filter> program = {
        statement(BPF_LD | BPF_W | BPF_ABS, kArch),
        jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    program.insert(program.end(), blocks_.begin(), blocks_.end());
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

bool SystemCallFilter::install() {
    auto filter = program();
    const sock_fprog installed{static_cast<unsigned short>(filter.size()), filter.data()};
    return knowsThisMachine() && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &installed) == 0;
}

int SystemCallFilter::installTelling() {
    auto filter = program();
    sock_fprog installed{static_cast<unsigned short>(filter.size()), filter.data()};
    if (!knowsThisMachine() || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    return static_cast<int>(
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &installed));
}

void SystemCallFilter::block(long call, std::vector<sock_filter> body) {
    blocks_.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kNumber));
    blocks_.push_back(
        jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, static_cast<unsigned char>(body.size())));
    blocks_.insert(blocks_.end(), body.begin(), body.end());
}

}  // namespace zov::test
