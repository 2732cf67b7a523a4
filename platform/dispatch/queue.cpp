#include "platform/dispatch/queue.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/run_loop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::dispatch {

namespace {
thread_local const DispatchQueue* currentQueue = nullptr;
}

// Worker threads of a serial or concurrent queue, started on first use.
struct DispatchQueue::Worker {
    Worker(const DispatchQueue* owner, std::size_t threadCount)
        : owner(owner), threadCount(threadCount) {}

    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& thread : threads) {
            thread.join();
        }
    }

    void submit(std::function<void()> block) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(block));
            if (alive < threadCount) {
                ++alive;
                threads.emplace_back([this] { loop(); });
            }
        }
        wake.notify_one();
    }

    void loop() {
        currentQueue = owner;
        for (;;) {
            std::function<void()> block;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty()) {
                    --alive;
                    return;  // stopping, and everything queued has run
                }
                block = std::move(queue.front());
                queue.pop_front();
                ++running;
            }
            block();
            block = nullptr;  // what it holds goes before the queue counts as idle
            {
                std::lock_guard lock(mutex);
                --running;
                if (running == 0 && queue.empty()) {
                    idle.notify_all();
                }
            }
        }
    }

    // Runs everything queued, also what that queues, then ends the threads.
    void finish() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return queue.empty() && running == 0; });
        stopping = true;
        std::vector<std::thread> ending = std::move(threads);
        threads.clear();
        lock.unlock();
        wake.notify_all();
        for (auto& thread : ending) {
            thread.join();
        }
        lock.lock();
        stopping = false;
    }

    const DispatchQueue* owner;
    std::size_t threadCount;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::size_t running = 0;  // blocks being run
    std::size_t alive = 0;    // threads not yet ended
    bool stopping = false;
};

DispatchQueue::DispatchQueue(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {
    if (kind_ == Kind::serial) {
        worker_ = std::make_unique<Worker>(this, 1);
    } else if (kind_ == Kind::concurrent) {
        const std::size_t threads = std::max(2u, std::thread::hardware_concurrency());
        worker_ = std::make_unique<Worker>(this, threads);
    }
}

DispatchQueue::DispatchQueue(std::string label) : DispatchQueue(Kind::serial, std::move(label)) {}

DispatchQueue::~DispatchQueue() = default;

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* const queue = new DispatchQueue(Kind::main, "com.apple.main-thread");
    return *queue;
}

DispatchQueue& DispatchQueue::global() {
    // Never destroyed, so a block that still runs as the process ends has
    // its queue; applications end their work with finishGlobalWork() first.
    static DispatchQueue* const queue = new DispatchQueue(Kind::concurrent, "global");
    return *queue;
}

void DispatchQueue::finishGlobalWork() { global().worker_->finish(); }

bool DispatchQueue::isCurrent() const {
    if (kind_ == Kind::main) {
        return RunLoop::isMainThread();
    }
    return currentQueue == this;
}

void DispatchQueue::async(std::function<void()> block) {
    if (kind_ == Kind::main) {
        RunLoop::main().perform(std::move(block));
    } else {
        worker_->submit(std::move(block));
    }
}

void DispatchQueue::sync(const std::function<void()>& block) {
    if (isCurrent() || kind_ == Kind::concurrent) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&block, &done] {
        try {
            block();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> block) {
    const std::int64_t deadline = Clock::nowNanos() + Clock::toNanos(seconds);
    if (kind_ == Kind::main) {
        RunLoop::main().performAt(deadline, std::move(block));
        return;
    }
    // Other queues: the main run loop keeps the time and hands the block on.
    RunLoop::main().performAt(deadline, [this, block = std::move(block)]() mutable {
        async(std::move(block));
    });
}

}  // namespace platform::dispatch
