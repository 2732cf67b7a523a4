/*
 * Sets the soft limit on processes and threads to zero for an object's lifetime, first giving up
 * the superuser's identity; a failed step leaves its reason in why_.
 */
#include "tests/support/thread_limit.h"

#include "tests/support/other_user.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zov::test {

NoNewThreads::NoNewThreads() {
    if (::geteuid() == 0 && !becomeUser(kNobody)) {
        why_ = std::string("the user cannot be changed: ") + std::strerror(errno);
        return;
    }
    if (::getrlimit(RLIMIT_NPROC, &saved_) != 0) {
        why_ = std::string("the limit cannot be read: ") + std::strerror(errno);
        return;
    }
    // Below what any user has running: the process itself counts.
    const rlimit none{0, saved_.rlim_max};
    // The hard limit is kept, so the destructor may raise the soft one again without privilege.
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) {
        why_ = std::string("the limit cannot be set: ") + std::strerror(errno);
        return;
    }
    active_ = true;
}

bool NoNewThreads::handOver(const std::filesystem::path& path) {
    // Call this before constructing the object: afterwards the process is no longer the superuser
    // and nothing is chowned.
    return ::geteuid() != 0 || ::chown(path.c_str(), kNobody, kNobodyGroup) == 0;
}

NoNewThreads::~NoNewThreads() {
    if (active_) {
        ::setrlimit(RLIMIT_NPROC, &saved_);
    }
}

}  // namespace zov::test
