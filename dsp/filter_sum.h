#pragma once

namespace dsp {

// Two filters in parallel on one input, their outputs added. Both advance on
// every call. Called from one thread at a time, as its filters are.
template <class F1, class F2>
class filter_sum {
public:
    F1 f1;
    F2 f2;

    double process(double in) noexcept { return f1.process(in) + f2.process(in); }

    // Both filters' state back to silence; the coefficients stay.
    void reset() noexcept {
        f1.reset();
        f2.reset();
    }

    void sanitize() noexcept {
        f1.sanitize();
        f2.sanitize();
    }

    // Each filter whose state ran away starts over silent; the other one
    // goes on. input_peak() gives the largest input the filters can have
    // had; it is asked for only where a state is large enough to need it.
    template <class Peak>
    void restart_if_ran_away(const Peak& input_peak) noexcept {
        f1.restart_if_ran_away(input_peak);
        f2.restart_if_ran_away(input_peak);
    }
};

}  // namespace dsp
