#pragma once

#include "platform/foundation/writer_temporaries.h"

#include <atomic>
#include <csignal>

namespace zov::test {

// Has this process killed outright (SIGKILL), as a power cut or a host
// without the product's handler for SIGTERM would end it, after the
// `steps`-th step of its writers that take more than one (see
// WriterStepTesting): for a role whose end a test then has one start mend.
// Where the writers take fewer steps, it lives on.
inline void killAfterWriterSteps(int steps) {
    static std::atomic<int> left{0};
    left = steps;
    platform::foundation::WriterStepTesting::setAfterStep([](const char* /*step*/) {
        if (left.fetch_sub(1) == 1) {
            ::raise(SIGKILL);
        }
    });
}

}  // namespace zov::test
