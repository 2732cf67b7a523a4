#pragma once

#include "dsp/auto_buffer.h"
#include "dsp/primitives.h"
#include "dsp/sanitize.h"

namespace dsp {

// A circular delay line of N samples (N a power of two) with linearly
// interpolated taps. The ring is embedded, so the line never allocates.
// No lock: one thread at a time, the render thread while it renders.
template <int N, class T>
class simple_delay {
    static_assert(N > 0 && (N & (N - 1)) == 0, "delay lengths are powers of two");

public:
    simple_delay() noexcept { reset(); }

    void reset() noexcept {
        pos = 0;
        for (int i = 0; i < N; ++i) {
            data[i] = T();
        }
    }

    // Silences the n newest samples (the whole line for n >= N); the
    // position stays. For a caller that knows the rest of the line is
    // silent already and wants the cost to follow what it wrote since.
    void clear_newest(int n) noexcept {
        if (n >= N) {
            reset();
            return;
        }
        for (int i = 1; i <= n; ++i) {
            data[wrap_around<N>(pos + N - i)] = T();
        }
    }

    void put(T x) noexcept {
        data[pos] = x;
        pos = wrap_around<N>(pos + 1);
    }

    // Puts n samples (n <= N), sample i being source(i), as n calls of put
    // would; the ring takes them in one run, or two where it wraps.
    template <class Source>
    void put_run(int n, Source&& source) noexcept {
        const int first = n < N - pos ? n : N - pos;
        T* const at = data.data + pos;
        for (int i = 0; i < first; ++i) {
            at[i] = source(i);
        }
        for (int i = first; i < n; ++i) {
            data[i - first] = source(i);
        }
        pos = wrap_around<N>(pos + n);
    }

    // For readers that tap many samples at once: the ring, and the slot the
    // next put writes (one past the newest sample).
    const T* ring() const noexcept { return data.data; }
    int position() const noexcept { return pos; }

    // The tap `delay` slots back, moved by frac toward the next older sample:
    // after a put, delay 1 with frac 0 reads the sample just put, so the age
    // of the tap is delay - 1 + frac samples. Delay 0 reads the oldest sample,
    // the one the next put overwrites. Any delay reads inside the ring.
    void get_interp(T& out, int delay, float frac) const noexcept {
        const int i = wrap_around<N>(static_cast<int>(static_cast<unsigned int>(pos) + N -
                                                      static_cast<unsigned int>(delay)));
        const int j = wrap_around<N>(i + N - 1);
        out = lerp(data[i], data[j], static_cast<T>(frac));
    }

    // The same tap with the delay in 16.16 fixed point.
    T get_interp_1616(unsigned int d) const noexcept {
        T out;
        get_interp(out, static_cast<int>(d >> 16), fract16(d));
        return out;
    }

    // One sample through an all-pass comb built on the line:
    //   v[n] = in + dec * v[n - d],  out = v[n - d] - dec * v[n],
    // which is H(z) = (z^-d - dec) / (1 - dec z^-d), unity magnitude at every
    // frequency for |dec| < 1. The delay d is in 16.16 fixed point and read
    // before the put, so d of 397.0 is an echo 397 samples later.
    T process_allpass_comb_lerp16(T in, unsigned int delay, float dec) noexcept {
        const T old = get_interp_1616(delay);
        T fd = in + dec * old;
        sanitize(fd);
        put(fd);
        return old - dec * fd;
    }

private:
    auto_buffer<N, T> data;
    int pos = 0;
};

}  // namespace dsp
