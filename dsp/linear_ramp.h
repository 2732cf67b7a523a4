#pragma once

namespace dsp {

// The per-sample step of a straight-line ramp of ramp_length steps.
class linear_ramp {
public:
    int ramp_length;
    float inverse_length;
    float delta = 0.f;  // step per sample of the ramp in progress

    explicit linear_ramp(int length) noexcept
        : ramp_length(length), inverse_length(1.f / static_cast<float>(length)) {}

    int length() const noexcept { return ramp_length; }
    void start_ramp(float from, float to) noexcept { delta = inverse_length * (to - from); }
    float ramp(float v) const noexcept { return v + delta; }
    float ramp_many(float v, int n) const noexcept { return v + delta * static_cast<float>(n); }
};

}  // namespace dsp
