#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A module loaded at run time must find the platform layer of the process
// that loads it, not a copy of its own: its lines reach the host's sink,
// and what it posts runs on the host's main queue.
TEST(LoadedModule, PrintsToTheHostsSinkAndPostsToTheHostsMainQueue) {
    platform::LineCapture capture;
    void* module = ::dlopen(ZOV_LOADED_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    const auto printAndPost =
        reinterpret_cast<void (*)(const char*)>(::dlsym(module, "zovLoadedModulePrintAndPost"));
    ASSERT_NE(printAndPost, nullptr) << ::dlerror();

    printAndPost("hello");
    EXPECT_EQ(capture.lines(), Lines{"printed by the module: hello"});
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(capture.lines(), (Lines{"printed by the module: hello", "posted by the module: hello"}));
    EXPECT_EQ(::dlclose(module), 0);
}

// A host of someone else's that loads such a module ends as it would
// without it, where its standard output takes nothing (a full disk): the
// module's line that was lost there changes neither the host's exit status
// nor what it says, and the C library still flushes the host's own file as
// the host exits. How a host ends is the host's to decide.
TEST(LoadedModule, AHostOfSomeoneElsesEndsAsItWouldWithoutTheModule) {
    zov::test::TempDir dir;
    const auto report = dir / "report";
    // Its standard error is the pipe the test reads.
    const auto run = zov::test::runProgram("{ " + zov::test::shellQuoted(ZOV_FOREIGN_HOST) + " " +
                                           zov::test::shellQuoted(ZOV_LOADED_MODULE) + " " +
                                           zov::test::shellQuoted(report) + " > /dev/full; }");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(zov::test::readFile(report), "the host's report\n");
}

}  // namespace
