/*
 * Reports a needed thread that could not be started and counts it; the counter is relaxed because
 * it is a bare tally that orders no other data.
 */
#include "platform/thread_start.h"

#include "platform/line_sink.h"

#include <atomic>
#include <string>

namespace platform {

namespace {
std::atomic<std::uint64_t> refused{0};
}

void reportRefusedThread(std::string_view who, const std::error_code& why) {
    refused.fetch_add(1, std::memory_order_relaxed);
    printLine(std::string(who) + ": a thread cannot be started: " + why.message() + ".");
}

std::uint64_t refusedThreadStarts() { return refused.load(std::memory_order_relaxed); }

}  // namespace platform
