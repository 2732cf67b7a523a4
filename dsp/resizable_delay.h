#pragma once

#include "dsp/auto_buffer.h"
#include "dsp/primitives.h"

#include <cstddef>
#include <memory>

namespace dsp {

// A circular delay line whose length, a power of two, is chosen between
// render calls. Up to N samples it lies in the object itself, as a
// simple_delay<N, T> does, and costs no allocation; a longer line's memory
// is had beforehand (storage_for) and handed over (take), so that an owner
// of several lines can have all their memory before it changes any. Taps
// follow simple_delay's conventions. No lock: one thread at a time, the
// render thread while it renders.
template <int N, class T>
class resizable_delay {
    static_assert(N > 0 && (N & (N - 1)) == 0, "delay lengths are powers of two");

public:
    // The memory of a line of `length` samples: none beyond the object's
    // own for N or fewer, nor for the length the line has already.
    struct storage {
        int length = N;
        std::unique_ptr<T[]> heap;
    };

    // Control thread. The memory this line takes to become `length` samples
    // long (a power of two). Throws std::bad_alloc when it cannot be had.
    storage storage_for(int length) const {
        storage s;
        s.length = length;
        if (length > N && length != this->length()) {
            s.heap = std::make_unique<T[]>(static_cast<std::size_t>(length));
        }
        return s;
    }

    // A silent line of N samples.
    resizable_delay() noexcept { reset(); }

    // The same length and samples; allocates for a line longer than N.
    resizable_delay(const resizable_delay& other) : resizable_delay() {
        take(storage_for(other.length()));
        for (int i = 0; i < length(); ++i) {
            data_[i] = other.data_[i];
        }
        pos_ = other.pos_;
    }
    resizable_delay& operator=(const resizable_delay&) = delete;

    // Becomes a silent line of s.length samples, the write position at 0,
    // over the memory storage_for(s.length) gave; the memory of a longer
    // line it held before and no longer needs is given back.
    void take(storage s) noexcept {
        if (s.heap || s.length <= N) {
            heap_ = std::move(s.heap);
            data_ = heap_ ? heap_.get() : local_.data;
        }
        mask_ = s.length - 1;
        reset();
    }

    int length() const noexcept { return mask_ + 1; }

    void reset() noexcept {
        pos_ = 0;
        for (int i = 0; i < length(); ++i) {
            data_[i] = T();
        }
    }

    // Silences the n newest samples (the whole line for n >= length());
    // the position stays. For a caller that knows the rest of the line is
    // silent already and wants the cost to follow what it wrote since.
    void clear_newest(int n) noexcept {
        if (n >= length()) {
            reset();
            return;
        }
        for (int i = 1; i <= n; ++i) {
            data_[wrap(static_cast<unsigned int>(pos_) - static_cast<unsigned int>(i))] = T();
        }
    }

    void put(T x) noexcept {
        data_[pos_] = x;
        pos_ = wrap(static_cast<unsigned int>(pos_) + 1u);
    }

    // Puts n samples (n <= length()), sample i being source(i), as n calls
    // of put would; the ring takes them in one run, or two where it wraps.
    template <class Source>
    void put_run(int n, Source&& source) noexcept {
        const int first = n < length() - pos_ ? n : length() - pos_;
        T* const at = data_ + pos_;
        for (int i = 0; i < first; ++i) {
            at[i] = source(i);
        }
        for (int i = first; i < n; ++i) {
            data_[i - first] = source(i);
        }
        pos_ = wrap(static_cast<unsigned int>(pos_) + static_cast<unsigned int>(n));
    }

    // For readers that tap many samples at once: the ring, and the slot the
    // next put writes (one past the newest sample).
    const T* ring() const noexcept { return data_; }
    int position() const noexcept { return pos_; }

    // The tap `delay` slots back, moved by frac toward the next older
    // sample, as simple_delay::get_interp reads it.
    void get_interp(T& out, int delay, float frac) const noexcept {
        const int i = wrap(static_cast<unsigned int>(pos_) - static_cast<unsigned int>(delay));
        out = lerp(data_[i], data_[wrap(static_cast<unsigned int>(i) - 1u)], static_cast<T>(frac));
    }

private:
    // An index reduced into the ring; unsigned, so that steps back from
    // the start wrap as well.
    int wrap(unsigned int i) const noexcept { return static_cast<int>(i & static_cast<unsigned int>(mask_)); }

    auto_buffer<N, T> local_;
    std::unique_ptr<T[]> heap_;
    T* data_ = local_.data;
    int mask_ = N - 1;
    int pos_ = 0;
};

}  // namespace dsp
