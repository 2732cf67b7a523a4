#pragma once

#include "unit/sv_filter4_pole1.h"

namespace zov {

// A three-band splitter for a stereo signal: per channel a low-pass at the
// lower split point and a high-pass at the upper one, the middle band being
// what lies between. The kernel holds one, gives it the sample rate and
// clears it on every reset; nothing in the product feeds it audio, so what
// runs is its parameter handling: the split points stay in order and reach
// the filters' coefficients.
//
// Configured on the thread that owns the kernel; never on the render thread.
class BandSplitFilter3 {
public:
    static constexpr int kChannels = 2;
    static constexpr int kBufferFrames = 4096;

    // 48000 Hz, split points 0.333 and 0.666, buffers cleared.
    BandSplitFilter3() noexcept;
    BandSplitFilter3(const BandSplitFilter3&) = delete;
    BandSplitFilter3& operator=(const BandSplitFilter3&) = delete;

    // Hz; stored here and in the four filters, no coefficient changes.
    void setSamplerate(float rate) noexcept;
    // Clears the band buffers and resets the four filters (which puts each
    // filter's cutoff back to 0.5; fCutoff1 and fCutoff2 keep their values).
    void reset() noexcept;
    void init() noexcept { reset(); }
    // Zeroes the six band buffers.
    void clear() noexcept;
    // Normalised split points, 0..1; a value outside is ignored. The lower
    // point never passes the upper one: each is held at the other.
    void setCutoff1(float value) noexcept;
    void setCutoff2(float value) noexcept;

    float fGainLP = 1.0f;
    float fGainBP = 1.0f;
    float fGainHP = 1.0f;
    float fSamplerate = 48000.0f;  // Hz
    float fCutoff1 = 0.33f;        // low | middle, 0..1
    float fCutoff2 = 0.66f;        // middle | high, 0..1, never below fCutoff1
    float bufferLP[kChannels][kBufferFrames] = {};
    float bufferHP[kChannels][kBufferFrames] = {};
    float bufferBP[kChannels][kBufferFrames] = {};
    SVFilter4Pole1 lpf[kChannels];  // at fCutoff1, one per channel
    SVFilter4Pole1 hpf[kChannels];  // at fCutoff2, one per channel
};

}  // namespace zov
