#pragma once

#include <chrono>

// Every thread of a program that links this library runs late, kLate after
// it was started, as on a machine too busy to run it sooner. Linked ahead of
// the C library, its pthread_create() is the one that everything in the
// process reaches (a sanitizer's own included, which reaches it in turn).

namespace zov::test {

inline constexpr std::chrono::milliseconds kThreadStartsLate{2500};

// Whether every thread started so far has ended: returned, called
// pthread_exit() or was cancelled. Any thread.
bool everyLateThreadHasEnded();

}  // namespace zov::test
