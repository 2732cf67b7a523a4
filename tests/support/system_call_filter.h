#pragma once

#include <cstdint>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <vector>

namespace zov::test {

// A filter of the system calls this process makes (seccomp), built of
// blocks, one per call: each starts with the test of the call's number,
// which skips the block for any other call, and ends in a verdict on every
// path; a call no block takes goes through. Once installed it holds for
// the rest of the process's life, on the thread that installed it and the
// threads it starts later.
class SystemCallFilter {
public:
    // Why the kernel filters no system calls of this process, or empty
    // where it does: a kernel built without filters, or qemu-user, which
    // keeps the program it runs from filtering (its calls are the host's).
    static std::string whyUnavailable();
    // What the kernel tells a filter of this program's calls as their
    // architecture (seccomp_data.arch, an AUDIT_ARCH_ value): this
    // program's machine, class and byte order.
    static std::uint32_t architecture();

    // The call fails with `error`.
    void refuse(long call, int error);
    // The call fails with `error` when any of `flags` is set in its
    // argument `index`.
    void refuseFlags(long call, unsigned index, unsigned flags, int error);
    // The call is told to the descriptor install() gives before it runs
    // (SECCOMP_RET_USER_NOTIF).
    void tell(long call);
    // The process is ended as it makes the call, before the call runs, as
    // by a signal it cannot catch (SIGSYS): a process killed just there.
    void end(long call);

    // False when the kernel refused the filter.
    bool install();
    // install() for a filter that tells calls: the descriptor they are
    // told through; -1 when the kernel refused.
    int installTelling();

private:
    void block(long call, std::vector<sock_filter> body);
    std::vector<sock_filter> program() const;

    std::vector<sock_filter> blocks_;
};

// Waits for the next call told through `listener` (installTelling()), runs
// `meanwhile` while the thread that made the call waits in it, and then
// lets the call run. False when no call could be received or let run. On
// a thread whose own calls are not told (one started before the filter).
bool letRunAfter(int listener, const std::function<void()>& meanwhile);

// letRunAfter(), with `meanwhile` given the call told: which call, its
// arguments, and the thread that made it (request.pid, as this process's
// namespace numbers threads).
bool letRunAfterSeeing(int listener, const std::function<void(const seccomp_notif& request)>& meanwhile);

}  // namespace zov::test
