/*
 * Assembles a classic BPF program that gives chosen system calls a verdict, and answers the calls
 * that program reports to a listener. Each rule is appended to blocks_ through block(); program()
 * puts an architecture check before the blocks and a general allow after them, and the install
 * functions hand the result to the kernel. Blocks run in the order they were added, and the first
 * for a call's number decides, so a second rule for the same call is never reached. Rules added
 * after installing do not change the installed filter.
 */
#include "tests/support/system_call_filter.h"

#include "tests/support/this_machine.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zov::test {

namespace {

// Offsets into struct seccomp_data. A filter loads 32 bits at a time, and
// an argument's 64 bits are in the machine's byte order: the low half,
// which holds the flags, comes second on a big-endian machine.
constexpr unsigned kNumber = offsetof(seccomp_data, nr);
constexpr unsigned kArch = offsetof(seccomp_data, arch);
constexpr unsigned argument(unsigned index) {
    // The arguments start at byte 16, so index 1 gives 24 on a little-endian machine and 28 on a
    // big-endian one. The high half is never looked at.
    return offsetof(seccomp_data, args) + 8 * index + (std::endian::native == std::endian::big ? 4 : 0);
}

sock_filter statement(unsigned short code, unsigned k) {
    return {code, 0, 0, k};
}
// `yes` and `no` count the instructions skipped from the next one on: 0 falls through.
sock_filter jump(unsigned short code, unsigned k, unsigned char yes, unsigned char no) {
    return {code, yes, no, k};
}
unsigned fail(int error) {
    return SECCOMP_RET_ERRNO | static_cast<unsigned>(error);
}

}  // namespace

std::string SystemCallFilter::whyUnavailable() {
    if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0) {
        return "";
    }
    return std::string("the kernel filters no system calls of this process (PR_GET_SECCOMP: ") +
           std::strerror(errno) + ")";
}

std::uint32_t SystemCallFilter::architecture() {
    const ElfW(Ehdr)& header = thisProgramsHeader();
    // x32 programs make x86-64's calls, told apart by a bit in the call's
    // number (which <sys/syscall.h> gives them); MIPS n32 ones make 64-bit
    // calls of a convention of their own.
    if (header.e_machine == EM_X86_64) {
        // Returned before the class is looked at: an x32 header is ELFCLASS32, and the steps below
        // would leave out the 64-bit bit.
        return AUDIT_ARCH_X86_64;
    }
    const bool wide = header.e_ident[EI_CLASS] == ELFCLASS64;
    std::uint32_t architecture = header.e_machine;
    if (header.e_machine == EM_MIPS && !wide && (header.e_flags & EF_MIPS_ABI2) != 0) {
        architecture |= __AUDIT_ARCH_64BIT | __AUDIT_ARCH_CONVENTION_MIPS64_N32;
    } else if (wide) {
        architecture |= __AUDIT_ARCH_64BIT;
    }
    if (header.e_ident[EI_DATA] == ELFDATA2LSB) {
        architecture |= __AUDIT_ARCH_LE;
    }
    return architecture;
}

void SystemCallFilter::refuse(long call, int error) { block(call, {statement(BPF_RET | BPF_K, fail(error))}); }

void SystemCallFilter::refuseFlags(long call, unsigned index, unsigned flags, int error) {
    // With a flag set, JSET falls through to the failure; with none set it skips that one
    // instruction and reaches the allow.
    block(call,
          {statement(BPF_LD | BPF_W | BPF_ABS, argument(index)), jump(BPF_JMP | BPF_JSET | BPF_K, flags, 0, 1),
           statement(BPF_RET | BPF_K, fail(error)), statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)});
}

// This verdict needs the listener of installTelling(); with none attached the kernel fails the
// call with ENOSYS.
void SystemCallFilter::tell(long call) { block(call, {statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF)}); }

void SystemCallFilter::end(long call) {
    block(call, {statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS)});
}

std::vector<sock_filter> SystemCallFilter::program() const {
    // A matching architecture skips the first return. Calls of another architecture are allowed at
    // once, since the same numbers mean other calls there.
    std::vector<sock_filter> program = {
        statement(BPF_LD | BPF_W | BPF_ABS, kArch),
        jump(BPF_JMP | BPF_JEQ | BPF_K, architecture(), 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    program.insert(program.end(), blocks_.begin(), blocks_.end());
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

bool SystemCallFilter::install() {
    auto filter = program();
    const sock_fprog installed{static_cast<unsigned short>(filter.size()), filter.data()};
    // Without no_new_privs the kernel takes a filter only from a privileged process. The setting
    // cannot be undone, and stays even if the filter is then refused.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &installed) == 0;
}

int SystemCallFilter::installTelling() {
    auto filter = program();
    sock_fprog installed{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    // prctl() has no way to pass the listener flag, hence the raw call. Its result is the new
    // descriptor, which the caller owns.
    return static_cast<int>(
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &installed));
}

void SystemCallFilter::block(long call, std::vector<sock_filter> body) {
    blocks_.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kNumber));
    // Another call's number skips the whole body: 1 instruction for refuse(), 4 for refuseFlags().
    // The offset has 8 bits, so a body may hold at most 255, and it must return on every path or
    // it would run into the next block.
    blocks_.push_back(
        jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, static_cast<unsigned char>(body.size())));
    // One by one: g++ 14 at -O2 takes a range inserted here for a copy past
    // the vector's end (a false positive of its inlining).
    for (const sock_filter& instruction : body) {
        blocks_.push_back(instruction);
    }
}

bool letRunAfter(int listener, const std::function<void()>& meanwhile) {
    return letRunAfterSeeing(listener, [&](const seccomp_notif&) {
        // The wrapping lambda is never empty itself, so an empty `meanwhile` has to be caught
        // here.
        if (meanwhile) {
            meanwhile();
        }
    });
}

bool letRunAfterSeeing(int listener, const std::function<void(const seccomp_notif& request)>& meanwhile) {
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        return false;
    }
    // The running kernel's structures may be larger than the headers', so the larger size is
    // taken. The buffers start zeroed, which the kernel demands of the one it receives into.
    std::vector<std::uint8_t> received(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<std::uint8_t> answer(std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto* request = reinterpret_cast<seccomp_notif*>(received.data());
    while (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    if (meanwhile) {
        meanwhile(*request);
    }
    auto* response = reinterpret_cast<seccomp_notif_resp*>(answer.data());
    // The id ties the answer to the waiting call. With the continue flag the kernel requires the
    // error and value to be zero, as the zeroed buffer leaves them; sending fails if the caller
    // has gone meanwhile.
    response->id = request->id;
    response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    return ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response) == 0;
}

}  // namespace zov::test
