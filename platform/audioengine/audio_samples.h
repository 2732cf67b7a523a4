#pragma once

#include <cstdint>
#include <vector>

namespace platform::audioengine {

// Audio held in memory: `channels` planes of float samples at one rate,
// channel c's frame n at samples[c * frames + n]. What a player plays from.
struct AudioSamples {
    double sampleRate = 0.0;
    std::uint32_t channels = 0;
    std::int64_t frames = 0;
    std::vector<float> samples;

    const float* channel(std::uint32_t c) const { return samples.data() + static_cast<std::size_t>(c) * frames; }
    float* channel(std::uint32_t c) { return samples.data() + static_cast<std::size_t>(c) * frames; }
};

}  // namespace platform::audioengine
