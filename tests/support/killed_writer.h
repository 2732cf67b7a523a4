#pragma once

#include "platform/foundation/temporary_files.h"
#include "platform/foundation/writer_temporaries.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace zov::test {

// Has this process killed outright (SIGKILL), as a power cut or a host
// without the product's handler for SIGTERM would end it, or ended by
// `signal` (SIGTERM, which the product's handler takes), after the
// `steps`-th step of its writers that take more than one (see
// WriterStepTesting): for a role whose end a test then has one start mend.
// The step's name is written first to the file `told` (made anew), for the
// test to know which steps its kills cut (see stepKilledAfter()). Where the
// writers take fewer steps, it lives on.
inline void killAfterWriterSteps(int steps, const std::string& told, int signal = SIGKILL) {
    static std::atomic<int> left{0};
    static std::atomic<int> tell{-1};
    static std::atomic<int> sent{SIGKILL};
    left = steps;
    sent = signal;
    tell = ::open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (signal != SIGKILL) {
        platform::foundation::removeTemporaryFilesOnTermination();
    }
    platform::foundation::WriterStepTesting::setAfterStep([](const char* step) {
        if (left.fetch_sub(1) == 1) {
            // Nothing that allocates or locks: a termination signal may
            // wait for the step. A name not written is one the test misses.
            (void)!::write(tell.load(), step, std::strlen(step));
            ::raise(sent.load());
        }
    });
}

// The name of the step after which the role that was given the file `told`
// was killed (see killAfterWriterSteps()); empty where it was not.
inline std::string stepKilledAfter(const std::string& told) {
    return readFile(told);
}

}  // namespace zov::test
