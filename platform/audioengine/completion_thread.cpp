#include "platform/audioengine/completion_thread.h"

#include "platform/thread_start.h"

namespace platform::audioengine {

CompletionThread::CompletionThread() { start(); }

CompletionThread::~CompletionThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeup_.signal();
    const std::lock_guard start(start_mutex_);
    if (thread_.joinable()) {
        thread_.join();
    } else {
        runPending();
    }
}

bool CompletionThread::start() {
    const std::lock_guard lock(start_mutex_);
    if (thread_.joinable()) {
        return true;
    }
    std::error_code why;
    if (auto thread = platform::tryStartThread([this] { run(); }, why)) {
        thread_ = std::move(*thread);
        return true;
    }
    // Said once, not at every start or change of the graph that asks again.
    if (!refusalSaid_) {
        refusalSaid_ = true;
        platform::reportRefusedThread("AVAudioEngine", why);
    }
    return false;
}

void CompletionThread::post(std::unique_ptr<Completion> completion) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(completion));
    }
    wakeup_.signal();
}

void CompletionThread::waitUntilIdle() {
    {
        const std::lock_guard start(start_mutex_);
        if (!thread_.joinable()) {
            runPending();
            return;
        }
    }
    std::unique_lock lock(mutex_);
    const std::uint64_t round = ++requested_;
    wakeup_.signal();
    idle_.wait(lock, [&] { return served_ >= round || stopping_; });
}

std::size_t CompletionThread::runPending() {
    std::size_t ran = 0;
    for (;;) {
        // The others' first, then the render thread's: what the render
        // thread handed over before any of them was posted (a loop's last
        // notice before its segment, dropped by a stop) is in the ring by
        // now, and runs before them.
        std::deque<std::unique_ptr<Completion>> posted;
        {
            std::lock_guard lock(mutex_);
            posted.swap(posted_);
        }
        const std::size_t before = ran;
        ran += from_render_.drain([](Completion* completion) {
            if (completion->keptByItsOwner()) {
                completion->complete();
            } else {
                std::unique_ptr<Completion> owned(completion);
                owned->complete();
            }
        });
        for (auto& next : posted) {
            next->complete();
            next.reset();  // what it holds goes before the next one runs
            ++ran;
        }
        if (ran == before) {
            return ran;
        }
    }
}

bool CompletionThread::hasWork(std::uint64_t round) const {
    return stopping_ || !posted_.empty() || round != served_ || !from_render_.empty();
}

void CompletionThread::run() {
    for (;;) {
        // Counted in as a sleeper before the look: what is handed over from
        // here on wakes the sleep below, what came before is seen by it.
        const std::uint32_t seen = wakeup_.prepare();
        std::uint64_t round = 0;
        bool stopping = false;
        bool work = false;
        {
            std::lock_guard lock(mutex_);
            round = requested_;
            stopping = stopping_;
            work = hasWork(round);
        }
        if (!work) {
            // Until something is handed over: there is nothing to look for.
            wakeup_.sleep(seen);
            continue;
        }
        wakeup_.cancel();
        runPending();
        {
            std::lock_guard lock(mutex_);
            served_ = round;
        }
        idle_.notify_all();
        if (stopping) {
            return;
        }
    }
}

}  // namespace platform::audioengine
