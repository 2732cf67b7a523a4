#pragma once

#include <cmath>
#include <numbers>

namespace dsp {

// One cycle of a sine as integers, N + 1 entries of Multiplier * sin(2 pi i / N)
// truncated toward zero; entry N repeats entry 0 so that interpolating between
// entries i and i + 1 needs no wrap. All instances with the same arguments
// share one static array, filled once by the first constructor (thread-safe);
// later constructions leave it alone. Construct one before rendering starts:
// the render thread then only reads the array.
template <class T, int N, int Multiplier>
class sine_table {
public:
    static inline T data[N + 1] = {};

    sine_table() noexcept {
        static const bool filled = fill();
        (void)filled;
    }

private:
    static bool fill() noexcept {
        for (int i = 0; i <= N; ++i) {
            const double angle = static_cast<double>(2 * i) * std::numbers::pi * (1.0 / N);
            data[i] = static_cast<T>(Multiplier * std::sin(angle));
        }
        return true;
    }
};

}  // namespace dsp
