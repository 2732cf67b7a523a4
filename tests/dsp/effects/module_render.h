#pragma once

#include "tests/dsp/signals.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace zov::test {

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// Noise on both channels, a different stream on each.
inline Stereo stereoNoise(std::size_t n) {
    return {makeNoise(n, 1), makeNoise(n, 2)};
}

// n frames of the same value on each channel (0 for silence).
inline Stereo stereoConstant(std::size_t n, float left = 0, float right = 0) {
    return {std::vector<float>(n, left), std::vector<float>(n, right)};
}

inline bool allFinite(const Stereo& s) {
    const auto finite = [](float v) { return std::isfinite(v); };
    return std::all_of(s.left.begin(), s.left.end(), finite) &&
           std::all_of(s.right.begin(), s.right.end(), finite);
}

// A module prepared as a host prepares it: rate set, then activated.
template <class Module>
std::unique_ptr<Module> makePreparedModule(unsigned int rate = 48000) {
    auto m = std::make_unique<Module>();
    m->set_sample_rate(rate);
    m->activate();
    return m;
}

// Runs the module's process over copies of the inputs, in calls of `slice`
// frames; in place (each channel's input buffer is its output) or into
// separate output buffers.
template <class Module>
Stereo renderModule(Module& m, const Stereo& in, int slice = 1 << 30, bool in_place = true) {
    Stereo src = in;
    Stereo out = in_place ? Stereo{} : Stereo{std::vector<float>(in.left.size()),
                                              std::vector<float>(in.right.size())};
    Stereo& dst = in_place ? src : out;
    m.ins = {src.left.data(), src.right.data()};
    m.outs = {dst.left.data(), dst.right.data()};
    const int n = static_cast<int>(in.left.size());
    for (int at = 0; at < n; at += slice) {
        m.process(static_cast<unsigned int>(at), static_cast<unsigned int>(std::min(slice, n - at)), ~0u, ~0u);
    }
    return dst;
}

}  // namespace zov::test
