/*
 * Makes each new thread sleep before it runs its routine, and counts threads as they start and
 * end. The routine and its argument travel to the new thread in a heap-allocated Late, which that
 * thread copies and frees. The two counters are equal once every thread counted as started has
 * ended.
 */
#include "tests/platform/audioengine/late_thread_starts.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <thread>

namespace {

using Routine = void* (*)(void*);
using Create = int (*)(pthread_t*, const pthread_attr_t*, Routine, void*);

struct Late {
    Routine routine;
    void* argument;
};

std::atomic<int> started{0};
std::atomic<int> ended{0};

// Counts the thread's end however it ends: cancelled, or ended by
// pthread_exit(), it is unwound through here.
struct CountedEnd {
    CountedEnd() = default;
    CountedEnd(const CountedEnd&) = delete;
    CountedEnd& operator=(const CountedEnd&) = delete;
    ~CountedEnd() { ended.fetch_add(1); }
};

void* runLate(void* handed) {
    const Late late = *static_cast<Late*>(handed);
    // Freed before the sleep, so that a thread cancelled while sleeping leaves nothing behind.
    delete static_cast<Late*>(handed);
    const CountedEnd counted;
    std::this_thread::sleep_for(zov::test::kThreadStartsLate);
    return late.routine(late.argument);
}

}  // namespace

extern "C" int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attributes,
                              Routine routine, void* __restrict argument) noexcept {
    // The next pthread_create() after this library's: a sanitizer's, or the C library's.
    const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    auto* late = new (std::nothrow) Late{routine, argument};
    if (next == nullptr || late == nullptr) {
        delete late;
        return EAGAIN;
    }
    // Counted before the thread exists, so that its end cannot be counted ahead of its start; a
    // failed creation takes the count back.
    started.fetch_add(1);
    const int failed = next(thread, attributes, &runLate, late);
    if (failed != 0) {
        started.fetch_sub(1);
        delete late;
    }
    return failed;
}

namespace zov::test {

bool everyLateThreadHasEnded() { return ended.load() == started.load(); }

}  // namespace zov::test
