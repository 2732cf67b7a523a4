#include "platform/dispatch/run_loop.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The thread that runs the tests is the main thread: it owns the main run
    // loop, and tests drain the main queue on it.
    platform::dispatch::RunLoop::main();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
