#pragma once

namespace dsp {

// N elements of T held by value, so a delay line needs no heap. The index is
// not checked: callers pass indexes already reduced by wrap_around.
template <int N, class T>
struct auto_buffer {
    static_assert(N > 0);

    T data[N] = {};

    T& operator[](int i) noexcept { return data[i]; }
    const T& operator[](int i) const noexcept { return data[i]; }
};

}  // namespace dsp
