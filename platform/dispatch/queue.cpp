#include "platform/dispatch/queue.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/run_loop.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::dispatch {

namespace {
thread_local const DispatchQueue* currentQueue = nullptr;
}

// Worker threads of a serial or concurrent queue, started on first use, and
// the delayed blocks given to the queue that are not yet due. Shared with
// the main run loop's timekeeping, which reaches it only through a weak
// reference, so a delayed block never outlives its way to the queue.
struct DispatchQueue::Worker {
    Worker(const DispatchQueue* owner, std::size_t threadCount)
        : owner(owner), threadCount(threadCount) {}

    ~Worker() { close(); }

    // The queue's end: the queued work is finished and the threads joined;
    // delayed blocks not yet due are dropped, and nothing is taken from
    // outside the queue from now on. Idempotent.
    void close() {
        std::vector<std::thread> ending;
        std::map<std::uint64_t, std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex);
            closed = true;
            stopping = true;
            ending = std::move(threads);
            threads.clear();
            dropped.swap(delayed);
        }
        wake.notify_all();
        for (auto& thread : ending) {
            thread.join();
        }
        // `dropped` goes here, outside the lock: what its blocks hold may
        // itself give work to queues.
    }

    void submit(std::function<void()> block) {
        {
            std::lock_guard lock(mutex);
            // While a closing queue finishes its work, its own blocks may
            // still queue more; anyone else's block is dropped.
            if (closed && currentQueue != owner) {
                return;  // `block` goes after the lock is given up
            }
            queue.push_back(std::move(block));
            if (alive < threadCount && !closed) {
                ++alive;
                threads.emplace_back([this] { loop(); });
            }
        }
        wake.notify_one();
    }

    // Keeps a delayed block until it is due; the key hands it on.
    std::uint64_t hold(std::function<void()> block) {
        std::lock_guard lock(mutex);
        const std::uint64_t key = nextDelayed++;
        delayed.emplace(key, std::move(block));
        return key;
    }

    // The delayed block of `key` is due: queued, unless the queue closed
    // meanwhile and dropped it.
    void submitDelayed(std::uint64_t key) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex);
            const auto found = delayed.find(key);
            if (found == delayed.end()) {
                return;
            }
            block = std::move(found->second);
            delayed.erase(found);
        }
        submit(std::move(block));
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

    const DispatchQueue* owner;  // compared only; the threads end before it goes
    std::size_t threadCount;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::map<std::uint64_t, std::function<void()>> delayed;
    std::uint64_t nextDelayed = 0;
    std::size_t running = 0;  // blocks being run
    std::size_t alive = 0;    // threads not yet ended
    bool stopping = false;
    bool closed = false;
};

DispatchQueue::DispatchQueue(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {
    if (kind_ == Kind::serial) {
        worker_ = std::make_shared<Worker>(this, 1);
    } else if (kind_ == Kind::concurrent) {
        const std::size_t threads = std::max(2u, std::thread::hardware_concurrency());
        worker_ = std::make_shared<Worker>(this, threads);
    }
}

DispatchQueue::DispatchQueue(std::string label) : DispatchQueue(Kind::serial, std::move(label)) {}

DispatchQueue::~DispatchQueue() {
    if (worker_) {
        // Now, not when the last delayed block lets go of the worker: the
        // queue's work ends with the queue.
        worker_->close();
    }
}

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
    // Other queues: the main run loop keeps the time, and at the deadline
    // hands the block on if the queue is still there. The queue keeps the
    // block meanwhile, so a queue destroyed first lets go of it at once.
    const std::uint64_t key = worker_->hold(std::move(block));
    RunLoop::main().performAt(deadline, [worker = std::weak_ptr<Worker>(worker_), key] {
        if (const auto alive = worker.lock()) {
            alive->submitDelayed(key);
        }
    });
}

}  // namespace platform::dispatch
