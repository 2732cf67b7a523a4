#pragma once

#include "platform/dispatch/run_loop.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform::dispatch {

// A bounded single-producer, single-consumer ring of fixed-size messages.
// The producer side (post) is wait-free: it copies into a slot allocated at
// construction and never allocates, locks or waits, so a real-time thread can
// use it. A full ring drops the new message and counts it.
template <typename Message>
class RealtimeMailbox {
    static_assert(std::is_trivially_copyable_v<Message>,
                  "mailbox messages are copied byte for byte on the render thread");

public:
    // `capacity` is rounded up to a power of two (at least 2).
    explicit RealtimeMailbox(std::size_t capacity)
        : capacity_(roundUp(capacity)), mask_(capacity_ - 1),
          slots_(std::make_unique<Message[]>(capacity_)) {}

    RealtimeMailbox(const RealtimeMailbox&) = delete;
    RealtimeMailbox& operator=(const RealtimeMailbox&) = delete;

    // Producer thread only. Returns false when the ring is full.
    bool post(const Message& message) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= capacity_) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots_[head & mask_] = message;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer thread only: hands every waiting message, oldest first, to
    // `consume`. Returns the number handed over.
    template <typename Consume>
    std::size_t drain(Consume&& consume) {
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t count = head - tail;
        for (; tail != head; ++tail) {
            const Message message = slots_[tail & mask_];
            tail_.store(tail + 1, std::memory_order_release);  // free the slot first
            consume(message);
        }
        return count;
    }

    // Consumer thread only: takes the oldest waiting message; false when
    // there is none. Never allocates, locks or waits.
    bool take(Message& message) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) {
            return false;
        }
        message = slots_[tail & mask_];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    bool empty() const noexcept {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }
    std::size_t capacity() const noexcept { return capacity_; }
    std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    static std::size_t roundUp(std::size_t n) {
        std::size_t size = 2;
        while (size < n) {
            size <<= 1;
        }
        return size;
    }

    const std::size_t capacity_;
    const std::size_t mask_;
    std::unique_ptr<Message[]> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};  // written by the producer
    alignas(64) std::atomic<std::size_t> tail_{0};  // written by the consumer
    std::atomic<std::uint64_t> dropped_{0};
};

// A real-time mailbox whose messages are delivered on the main queue: the
// main run loop polls it on every pass and calls `deliver` for each message,
// in posting order. Messages dropped on a full ring are handed to `dropped`,
// when given, as a count after the messages delivered with them: each drop
// is counted in exactly one call. Construct and destroy it on the main thread.
template <typename Message>
class MainQueueMailbox : private RunLoopSource {
public:
    MainQueueMailbox(std::size_t capacity, std::function<void(const Message&)> deliver,
                     std::function<void(std::uint64_t)> dropped = {})
        : box_(capacity), deliver_(std::move(deliver)), dropped_(std::move(dropped)) {
        RunLoop::main().addSource(this);
    }
    ~MainQueueMailbox() override { RunLoop::main().removeSource(this); }

    MainQueueMailbox(const MainQueueMailbox&) = delete;
    MainQueueMailbox& operator=(const MainQueueMailbox&) = delete;

    // Render thread: never allocates, locks or waits.
    bool post(const Message& message) noexcept { return box_.post(message); }

    std::uint64_t dropped() const noexcept { return box_.dropped(); }

    // Main thread: delivers every waiting message now, without waiting for
    // the run loop's next pass (an owner about to let go of the mailbox
    // hands over what is left). Returns the number delivered.
    std::size_t deliverPending() { return perform(); }

private:
    std::size_t perform() override {
        std::size_t handled = box_.drain([this](const Message& message) { deliver_(message); });
        // Read after the drain: the drops that came before the messages just
        // delivered are said with them, later ones on a later pass.
        const std::uint64_t dropped = box_.dropped();
        if (dropped_ && dropped > reported_) {
            dropped_(dropped - reported_);
            reported_ = dropped;
            ++handled;
        }
        return handled;
    }

    RealtimeMailbox<Message> box_;
    std::function<void(const Message&)> deliver_;
    std::function<void(std::uint64_t)> dropped_;
    std::uint64_t reported_ = 0;  // main thread
};

}  // namespace platform::dispatch
