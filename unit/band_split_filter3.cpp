/*
 * Holds two split points in order and passes each to one filter per channel, the lower to lpf and
 * the upper to hpf; each setter limits its value by the other's stored point.
 */
#include "unit/band_split_filter3.h"

#include <algorithm>

namespace zov {

BandSplitFilter3::BandSplitFilter3() noexcept {
    setSamplerate(48000.0f);
    reset();
    // The split points come after reset(), which would otherwise put the filters' cutoffs back to
    // 0.5.
    setCutoff1(0.333f);
    setCutoff2(0.666f);
}

void BandSplitFilter3::setSamplerate(float rate) noexcept {
    fSamplerate = rate;
    for (auto* filters : {hpf, lpf}) {
        for (int c = 0; c < kChannels; ++c) {
            filters[c].setSamplerate(rate);
        }
    }
}

void BandSplitFilter3::reset() noexcept {
    clear();
    for (auto* filters : {hpf, lpf}) {
        for (int c = 0; c < kChannels; ++c) {
            filters[c].reset();
        }
    }
}

void BandSplitFilter3::clear() noexcept {
    for (auto* buffer : {bufferLP, bufferHP, bufferBP}) {
        std::fill(&buffer[0][0], &buffer[0][0] + kChannels * kBufferFrames, 0.0f);
    }
}

void BandSplitFilter3::setCutoff1(float value) noexcept {
    if (!(value >= 0.0f && value <= 1.0f)) {  // NaN is outside too
        return;
    }
    // With fCutoff2 at 0.666, a request for 0.9 is stored as 0.666, and lpf gets that held value.
    fCutoff1 = std::min(value, fCutoff2);
    for (auto& filter : lpf) {
        filter.setCutoff(fCutoff1);
    }
}

void BandSplitFilter3::setCutoff2(float value) noexcept {
    if (!(value >= 0.0f && value <= 1.0f)) {  // NaN is outside too
        return;
    }
    fCutoff2 = std::max(value, fCutoff1);
    for (auto& filter : hpf) {
        filter.setCutoff(fCutoff2);
    }
}

}  // namespace zov
