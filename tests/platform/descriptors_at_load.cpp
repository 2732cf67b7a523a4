/*
 * Asks fcntl once, during static initialisation, and keeps the answer: descriptors 0 and 2 open
 * give 5.
 */
#include "tests/platform/descriptors_at_load.h"

#include <fcntl.h>

namespace zov::test {

namespace {

const int openAtLoad = [] {
    int open = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        open |= ::fcntl(fd, F_GETFD) >= 0 ? 1 << fd : 0;
    }
    return open;
}();

}  // namespace

int standardDescriptorsOpenAtLoad() { return openAtLoad; }

}  // namespace zov::test
