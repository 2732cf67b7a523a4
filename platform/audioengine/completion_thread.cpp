#include "platform/audioengine/completion_thread.h"

#include "platform/thread_start.h"

#include <chrono>

namespace platform::audioengine {

namespace {
// The render thread cannot wake anyone; its hand-overs are looked for this often.
constexpr auto kPollInterval = std::chrono::milliseconds(2);
}  // namespace

CompletionThread::CompletionThread() { start(); }

CompletionThread::~CompletionThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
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
    wake_.notify_all();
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
    wake_.notify_all();
    idle_.wait(lock, [&] { return served_ >= round || stopping_; });
}

std::size_t CompletionThread::runPending() {
    std::size_t ran = from_render_.drain([](Completion* completion) {
        std::unique_ptr<Completion> owned(completion);
        owned->complete();
    });
    for (;;) {
        std::unique_ptr<Completion> next;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) {
                break;
            }
            next = std::move(posted_.front());
            posted_.pop_front();
        }
        next->complete();
        ++ran;
    }
    return ran;
}

void CompletionThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const std::uint64_t round = requested_;
        const bool stopping = stopping_;
        lock.unlock();
        runPending();
        lock.lock();
        served_ = round;
        idle_.notify_all();
        if (stopping) {
            return;
        }
        wake_.wait_for(lock, kPollInterval, [&] { return stopping_ || !posted_.empty() || requested_ != round; });
    }
}

}  // namespace platform::audioengine
