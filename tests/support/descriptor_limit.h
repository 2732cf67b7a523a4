#pragma once

#include <sys/resource.h>

namespace zov::test {

// While it lives, this process can open no further file descriptor: every
// open, pipe or socket fails with EMFILE ("Too many open files"), as in a
// process that has used up its descriptors. Those already open stay usable.
// Covers every thread of the process.
class NoFreeDescriptors {
public:
    NoFreeDescriptors();
    ~NoFreeDescriptors();
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit saved_{};
};

}  // namespace zov::test
