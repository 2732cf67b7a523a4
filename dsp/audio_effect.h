#pragma once

namespace dsp {

// The root of every engine of the library: something that can be set up
// for a sample rate.
class audio_effect {
public:
    virtual void setup(int sample_rate) = 0;
    virtual ~audio_effect() = default;
};

}  // namespace dsp
