#pragma once

namespace dsp {

// The unit of a period or rate, numbered as a "Timing" control offers them.
enum periodic_unit : int {
    UNIT_BPM,   // beats per minute
    UNIT_MS,    // milliseconds per cycle
    UNIT_HZ,    // cycles per second
    UNIT_SYNC,  // the host's tempo, beats per minute
};

// value from one unit into another, by way of hertz; a value in the same
// unit comes back unchanged, and an unknown source unit gives 0 Hz.
constexpr double convert_periodic(double value, periodic_unit from, periodic_unit to) noexcept {
    if (from == to) {
        return value;
    }
    double hz = 0;
    switch (from) {
    case UNIT_BPM:
    case UNIT_SYNC:
        hz = value / 60;
        break;
    case UNIT_MS:
        hz = 1 / (value / 1000);
        break;
    case UNIT_HZ:
        hz = value;
        break;
    }
    switch (to) {
    case UNIT_MS:
        return 1000 / hz;
    case UNIT_HZ:
        return hz;
    default:
        return hz * 60;
    }
}

}  // namespace dsp
