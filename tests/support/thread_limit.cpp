#include "tests/support/thread_limit.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zov::test {

namespace {
constexpr uid_t kNobody = 65534;
}

NoNewThreads::NoNewThreads() {
    if (::geteuid() == 0 &&
        (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)) {
        why_ = std::string("the user cannot be changed: ") + std::strerror(errno);
        return;
    }
    if (::getrlimit(RLIMIT_NPROC, &saved_) != 0) {
        why_ = std::string("the limit cannot be read: ") + std::strerror(errno);
        return;
    }
    // Below what any user has running: the process itself counts.
    const rlimit none{0, saved_.rlim_max};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) {
        why_ = std::string("the limit cannot be set: ") + std::strerror(errno);
        return;
    }
    active_ = true;
}

bool NoNewThreads::handOver(const std::filesystem::path& path) {
    return ::geteuid() != 0 || ::chown(path.c_str(), kNobody, kNobody) == 0;
}

NoNewThreads::~NoNewThreads() {
    if (active_) {
        ::setrlimit(RLIMIT_NPROC, &saved_);
    }
}

}  // namespace zov::test
