#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"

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

}  // namespace
