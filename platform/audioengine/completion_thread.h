#pragma once

#include "platform/dispatch/mailbox.h"
#include "platform/dispatch/wakeup.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::audioengine {

// Work that finishes on the engine's callback thread: a completion handler,
// and what it owns, freed there as well.
class Completion {
public:
    virtual ~Completion() = default;
    // Runs on the callback thread; then the object is destroyed there,
    // unless its owner keeps it (see keptByItsOwner()).
    virtual void complete() = 0;
    // A notice that the render thread hands over again and again (the
    // passes of a loop, counted as they play) belongs to its owner, which
    // lets go of it on the callback thread only after its last notice
    // (handed over after it, see CompletionThread).
    virtual bool keptByItsOwner() const noexcept { return false; }
};

// The engine's callback thread: runs completions that the render thread or
// other threads hand over, in the order each of them handed them over, and
// destroys them there, so the render thread neither calls handlers nor
// frees memory. What the render thread handed over before another thread
// handed something over runs first. The thread sleeps until it is handed
// something: the render thread wakes it without a lock (see
// dispatch::Wakeup). Started on first use; the destructor runs what is left
// and joins the thread. Where the system starts no thread (a limit on
// threads), a line says so, and until a later start() succeeds the
// completions are run by the thread that waits for them (waitUntilIdle()),
// or at the end.
class CompletionThread {
public:
    CompletionThread();
    ~CompletionThread();
    CompletionThread(const CompletionThread&) = delete;
    CompletionThread& operator=(const CompletionThread&) = delete;

    // Render thread (one producer): never allocates, locks or waits. False
    // when the ring is full; the caller keeps the completion and tries again
    // in a later cycle.
    bool postFromRenderThread(Completion* completion) noexcept {
        if (!from_render_.post(completion)) {
            return false;
        }
        wakeup_.signal();
        return true;
    }
    // Any other thread.
    void post(std::unique_ptr<Completion> completion);

    // Starts the thread where it is not running: false where none can be
    // started, said in a line the first time. Any thread but the render
    // thread.
    bool start();

    // Waits until everything handed over before the call has run (never
    // from the callback thread itself); without the thread, runs it on the
    // calling thread.
    void waitUntilIdle();

private:
    void run();
    std::size_t runPending();
    // Whether the thread has something to do; `mutex_` held.
    bool hasWork(std::uint64_t round) const;

    dispatch::RealtimeMailbox<Completion*> from_render_{1024};
    dispatch::Wakeup wakeup_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::unique_ptr<Completion>> posted_;
    std::uint64_t requested_ = 0;  // waitUntilIdle() rounds asked for
    std::uint64_t served_ = 0;     // rounds finished
    bool stopping_ = false;
    std::mutex start_mutex_;  // the thread's start, and completions run without it
    bool refusalSaid_ = false;
    std::thread thread_;
};

}  // namespace platform::audioengine
