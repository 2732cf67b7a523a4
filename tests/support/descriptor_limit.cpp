#include "tests/support/descriptor_limit.h"

#include <fcntl.h>
#include <unistd.h>

namespace zov::test {

NoFreeDescriptors::NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    // A new descriptor takes the lowest free number; a limit at that number
    // leaves none to take.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowestFree >= 0) {
        ::close(lowestFree);
        rlimit limited = saved_;
        limited.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &limited);
    }
}

NoFreeDescriptors::~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

}  // namespace zov::test
