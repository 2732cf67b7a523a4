#pragma once

#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"

#include <string>
#include <vector>

namespace zov::test {

// Captures printed lines for a test: take() drains the main queue (where the
// log functions print), returns the lines printed since the last take() and
// starts over. Main thread; other threads may print all the while: a line
// they print as take() reads is kept for the next take(), never dropped.
class PrintedLines {
public:
    std::vector<std::string> take() {
        platform::dispatch::RunLoop::main().runUntilIdle();
        return capture_.take();
    }

private:
    platform::LineCapture capture_;
};

}  // namespace zov::test
