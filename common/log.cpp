/*
 * Moves each message into a task for the main queue, where printing happens; debugprint is a plain
 * alias for safeprint.
 */
#include "common/log.h"

#include "platform/dispatch/queue.h"
#include "platform/line_sink.h"

namespace zov {

void safeprint(std::string message) {
    platform::dispatch::DispatchQueue::main().async(
        [line = std::move(message)] { platform::printLine(line); });
}

void debugprint(std::string message) { safeprint(std::move(message)); }

}  // namespace zov
