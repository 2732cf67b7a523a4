#pragma once

#include "platform/bounded_lock.h"

#include <chrono>

namespace zov::test {

// A lock standing for one of a host's, for tests of code that must never
// wait on a host thread while host code waits on it. tryLockForAMinute()
// gives up after a minute only so that a test whose threads wait on one
// another ends and fails: that long passes on no machine otherwise.
class HostLock : public platform::BoundedLock {
public:
    bool tryLockForAMinute() { return try_lock_for(std::chrono::seconds(60)); }
};

}  // namespace zov::test
